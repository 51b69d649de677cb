// A read-only view of a device's setup record.
#pragma once

#include <cstdint>

#include "velxml_records.h"

namespace veloapi {

using TSetupXmlBuffer = velxml_setup;

template <class Buffer>
class TSetupXml {
 public:
  TSetupXml(const Buffer& setup, const velxml_setup_counts& counts) : setup_(setup), counts_(counts) {}

  int32_t SensorCount() const {
    return counts_.SenSet < 0                         ? 0
           : counts_.SenSet > VELXML_SETUP_MAX_SenSet ? VELXML_SETUP_MAX_SenSet
                                                      : counts_.SenSet;
  }
  // The ID text of sensor entry i, read as a decimal number.
  uint32_t SensorId(int32_t i) const;
  bool HasSensor(uint32_t id) const {
    for (int32_t i = 0; i < SensorCount(); ++i)
      if (SensorId(i) == id) return true;
    return false;
  }

 private:
  const Buffer& setup_;
  const velxml_setup_counts& counts_;
};

uint32_t ReadDecimal(const char* text, const char* end);

template <class Buffer>
uint32_t TSetupXml<Buffer>::SensorId(int32_t i) const {
  const char* field = setup_.Root_SenSet_Entry_ID[i];
  return ReadDecimal(field, field + sizeof setup_.Root_SenSet_Entry_ID[i]);
}

}  // namespace veloapi
