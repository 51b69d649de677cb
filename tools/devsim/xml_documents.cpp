/*
 * Builds the XML setup tree of a simulated device and produces its setup and values documents. It
 * also applies posted setup documents. setup_tree builds the tree once from the model's profile
 * and keeps it in the device. Every read or write first runs refresh, which rebuilds Agent and
 * Network from the device's fields and stamps the current UTC date and time. values_document
 * copies parts of that tree and adds clock-driven readings; meter models get a hand-written
 * document. apply_setup_document merges a posted tree into the stored one by element name and by
 * entry Idx or position.
 */
#include "xml_documents.h"

#include <ctime>

#include "http_device.h"

namespace devsim {
namespace {

// How many inputs, outputs and sensors a device of a model has.
struct Profile {
  int sensors, inputs, outputs;
};

// Meter models are checked first; otherwise model % 3 picks the kind. For example, model 31 gives
// 31 % 3 = 1, so 0 sensors, 8 inputs and 8 outputs.
Profile profile(int model) {
  if (meter_model(model)) return {0, 2, 0};
  switch (model % 3) {
    case 0:
      return {4, 2, 1};  // sensor monitor
    case 1:
      return {0, 8, 8};  // I/O controller
    default:
      return {0, 0, 0};  // serial gateway
  }
}

std::string n(long value) { return std::to_string(value); }

// A decimal reading that moves with the clock, so that fetches differ.
std::string reading(int device, int sensor) {
  // Values stay in 180..269 tenths and change every ten seconds. For example, device 2, sensor 1,
  // with (14 + 13 + t/10) % 90 = 5, gives 185, written "18.5".
  long tenths = 180 + (device * 7 + sensor * 13 + std::time(nullptr) / 10) % 90;
  return n(tenths / 10) + "." + n(tenths % 10);
}

void add_destinations(XmlElement& entry) {
  XmlElement& dest = entry.add("Dest");
  for (const char* field : {"Snmp1", "Snmp2", "Snmp3", "Snmp4", "Mail1", "Mail2"}) dest.add(field, "0");
  dest.add("Delay", "0");
  dest.add("E", "0");
}

XmlElement make_setup(const Device& d) {
  const int model = device_model(d);
  const Profile p = profile(model);
  XmlElement root{"Root", {}, {}};
  root.add("Agent");  // filled from the device on every write
  root.add("Status").add("NtpState", "synchronised");
  XmlElement& range = root.add("TemperRange");
  range.add("Min", "-40");
  range.add("Max", "85");
  XmlElement& ins = root.add("BinaryInSet");
  for (int i = 0; i < p.inputs; ++i) {
    XmlElement& e = ins.add("Entry");
    e.add("ID", n(i + 1));
    e.add("Name", "Input " + n(i + 1));
    e.add("NameOpen", "open");
    e.add("NameClose", "closed");
    e.add("Alarm", "0");
    e.add("Color", "1");
    e.add("Mask1", "0");
    e.add("Mask2", "0");
    add_destinations(e);
    e.add("SNMPTrap", "0");
    e.add("EmailSMS", "0");
    e.add("Idx", n(i + 1));
  }
  ins.add("AlarmAction", "none");
  XmlElement& outs = root.add("BinaryOutSet");
  for (int i = 0; i < p.outputs; ++i) {
    XmlElement& e = outs.add("Entry");
    e.add("ID", n(i + 1));
    e.add("Name", "Output " + n(i + 1));
    e.add("NameOpen", "off");
    e.add("NameClose", "on");
    e.add("Mode", "manual");
    e.add("CondInputID", "0");
    e.add("Trigger", "0");
    e.add("Idx", n(i + 1));
  }
  XmlElement& sensors = root.add("SenSet");
  static const char* const units[] = {"C", "%RH", "C", "V"};
  for (int i = 0; i < p.sensors; ++i) {
    XmlElement& e = sensors.add("Entry");
    e.add("Name", "Sensor " + n(i + 1));
    e.add("ID", n(i + 1));
    // The i % 4 keeps the index inside the four units for any sensor count.
    e.add("Units", units[i % 4]);
    e.add("Min", "10");
    e.add("Max", "30");
    e.add("Hyst", "0.5");
    e.add("E", "1");
    e.add("Exp", "-1");
    e.add("SNMPTrap", "0");
    e.add("EmailSMS", "0");
    e.add("Color", "1");
    e.add("Calib", "0");
    add_destinations(e);
    e.add("Idx", n(i + 1));
  }
  XmlElement& alarm = root.add("AlarmSet");
  alarm.add("Subj", "Alarm");
  alarm.add("Body", "An alarm was raised");
  XmlElement& traps = root.add("SnmpTraps");
  for (int i = 0; i < 2; ++i) {
    XmlElement& e = traps.add("Entry");
    e.add("Community", "public");
    e.add("IPaddr", "0.0.0.0");
    e.add("Port", "162");
    e.add("E", "0");
    e.add("Idx", n(i + 1));
  }
  XmlElement& mail = root.add("MailDest");
  XmlElement& to = mail.add("Entry");
  to.add("To", "service@example.com");
  to.add("Cc", "");
  to.add("E", "0");
  to.add("Idx", "1");
  XmlElement& global = root.add("Global");
  global.add("Units", "C");
  global.add("Logo", "Velo");
  global.add("VELSec", "0");
  global.add("AlarmDelay", "5");
  root.add("Network");  // filled from the device on every write
  XmlElement& email = root.add("Email");
  for (auto [field, value] : {std::pair{"Server", "mail.example.com"},
                              {"Port", "25"},
                              {"From", "device@example.com"},
                              {"To", "service@example.com"},
                              {"Subject", "Report"},
                              {"Auth", "0"},
                              {"Name", ""},
                              {"Pswd", ""},
                              {"State", "0"},
                              {"Message", ""}})
    email.add(field, value);
  XmlElement& time = root.add("Time");
  time.add("SNTPServer", "pool.ntp.org");
  time.add("TimeShift", "0");
  // fill_clock writes into these two children through child() without checking for null, so they
  // must exist here.
  time.add("Date");
  time.add("Time");
  time.add("Port", "123");
  time.add("Period", "60");
  XmlElement& sys = root.add("MIBIISysGroup");
  sys.add("SysContact", "service");
  sys.add("SysName", "");
  sys.add("SysLocation", "lab");
  XmlElement& users = root.add("User");
  for (int i = 0; i < 2; ++i) {
    XmlElement& e = users.add("Entry");
    e.add("Name", i == 0 ? "admin" : "guest");
    e.add("Pswd", "");
    e.add("Idx", n(i + 1));
  }
  root.add("Info", "1");
  return root;
}

void fill_agent(const Device& d, XmlElement& agent) {
  agent.children.clear();
  // For example, type_byte 0x2B and version_byte 0x15 give 0x2B & 7 = 3, 0x15 >> 4 = 1 and 0x15 &
  // 15 = 5, so the text is "3.1.5".
  agent.add("Version", n(d.type_byte & 7) + "." + n(d.version_byte >> 4) + "." + n(d.version_byte & 15));
  agent.add("XmlVer", "1.1");
  // In NoName mode the Agent section carries no DeviceName at all.
  if (d.http_mode != HttpMode::NoName) agent.add("DeviceName", d.settings.name);
  agent.add("Model", n(device_model(d)));
  agent.add("VendorID", "0x4E56");
  agent.add("MAC", mac_text(d.mac));
  agent.add("Title", "Velo device");
  agent.add("Contact", "support@example.com");
  agent.add("Type", n(d.base_type_code()));
  agent.add("Mac", mac_text(d.mac));
}

void fill_clock(XmlElement& time) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[16], clock[16];
  // Both formats produce 10 or 8 characters plus the terminator, within the 16-byte buffers.
  std::strftime(date, sizeof date, "%d.%m.%Y", &utc);
  std::strftime(clock, sizeof clock, "%H:%M:%S", &utc);
  time.child("Date")->text = date;
  time.child("Time")->text = clock;
}

// Brings the parts the device owns up to date before a document is written.
void refresh(Device& d, XmlElement& root) {
  // The child() results are dereferenced unchecked, so this needs a tree built by make_setup.
  fill_agent(d, *root.child("Agent"));
  XmlElement& net = *root.child("Network");
  // Because Network is rebuilt here, Network values merged from a posted document last only until
  // the next refresh. Only the name outlives it, because apply_setup_document copies it into the
  // device settings.
  net.children.clear();
  net.add("Name", d.settings.name);
  net.add("IPAddr", ip_text(d.settings.ip));
  net.add("Submask", ip_text(d.settings.mask));
  net.add("Gateway", ip_text(d.settings.gateway));
  net.add("HTTPport", n(d.web_port()));
  net.add("TelnetPort", n(d.tcp_setup_port()));
  net.add("SNMPPort", "161");
  net.add("DNSPrimary", "0.0.0.0");
  net.add("DNSSecondary", "0.0.0.0");
  net.add("DHCP", "0");
  root.child("MIBIISysGroup")->child("SysName")->text = d.settings.name;
  fill_clock(*root.child("Time"));
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

std::string text_of(const XmlElement& e, std::string_view name) {
  const XmlElement* c = e.child(name);
  return c ? c->text : std::string();
}

// Values of a meter model: meters with attribute-coded values and inputs.
std::string meter_values(Device& d, const XmlElement& setup, const std::string& root_name) {
  std::string doc = declaration + "<" + root_name + ">\n";
  write_xml(*setup.child("Agent"), doc);
  static const char* const phases[] = {"L1", "L2", "L3"};
  for (int m = 0; m < 3; ++m) {
    doc += "\n<Meter>\n<Name>" + std::string(phases[m]) + "</Name>\n";
    // Voltage in tenths runs 2290..2319. For example, index 4 and phase m = 1 give (12 + 7) % 30 =
    // 19, so 2309, written "230.9".
    long volts = 2290 + (d.index * 3 + m * 7) % 30;
    doc += "<Val id=\"" + n(m * 2 + 1) +
           "\" alarm_end=\"2530\" alarm_start=\"2070\" hyst=\"50\" cfg=\"12\">"
           "<Name>U</Name><Units>V</Units><Exp>-1</Exp><Value>" +
           n(volts / 10) + "." + n(volts % 10) + "</Value><State>0</State></Val>\n";
    // Phase m gets ids 2m+1 and 2m+2, so L1 has 1 and 2, L2 has 3 and 4, and L3 has 5 and 6.
    // Currents are 1.25, 2.25 and 3.25.
    doc += "<Val id=\"" + n(m * 2 + 2) +
           "\" alarm_end=\"1600\" alarm_start=\"0\" hyst=\"10\" cfg=\"0\">"
           "<Name>I</Name><Unit>A</Unit><Exp>-2</Exp><Value>" +
           n(1 + m) + ".25</Value><State>0</State></Val>\n";
    doc += "</Meter>";
  }
  const XmlElement& ins = *setup.child("BinaryInSet");
  for (const auto& e : ins.children) {
    // This skips AlarmAction, the one child of BinaryInSet that is not an entry.
    if (e.name != "Entry") continue;
    doc += "\n<Input id=\"" + xml_escape(text_of(e, "ID")) + "\" cfg=\"6\"><Name>" +
           xml_escape(text_of(e, "Name")) + "</Name><State>0</State><Value>0</Value></Input>";
  }
  return doc + "\n</" + root_name + ">\n";
}

}  // namespace

// A model of 0 means one derived from the type. For example, base type code 15 gives 45, which is
// a meter model.
int device_model(const Device& d) { return d.model != 0 ? d.model : 30 + int(d.base_type_code()); }

bool meter_model(int model) { return model == 45 || model == 55 || model == 57 || model == 58; }

XmlElement& setup_tree(Device& d) {
  // An empty root name marks a tree not yet built. Later calls reuse the stored tree, so merged
  // changes persist between requests.
  if (d.setup_root.name.empty()) d.setup_root = make_setup(d);
  return d.setup_root;
}

std::string setup_document(Device& d) {
  XmlElement& root = setup_tree(d);
  refresh(d, root);
  std::string doc = declaration;
  if (d.http_mode == HttpMode::Prefixed) {
    // A copy is renamed so the stored tree keeps the name "Root", which apply_setup_document
    // relies on when it merges.
    XmlElement prefixed = root;
    prefixed.name = "set:Root";
    write_xml(prefixed, doc);
    // Offset 9 is the length of "<set:Root", so the namespace attribute lands right after the
    // element name.
    return doc.insert(declaration.size() + 9, " xmlns:set=\"urn:velo:setup\"") + "\n";
  }
  write_xml(root, doc);
  return doc + "\n";
}

std::string values_document(Device& d) {
  XmlElement& setup = setup_tree(d);
  refresh(d, setup);
  const bool prefixed = d.http_mode == HttpMode::Prefixed;
  const std::string root_name = prefixed ? "val:Root" : "Root";
  if (meter_model(device_model(d))) return meter_values(d, setup, root_name);
  XmlElement root{root_name, {}, {}};
  root.children.push_back(*setup.child("Agent"));
  root.children.push_back(*setup.child("TemperRange"));
  XmlElement& ins = root.add("BinaryInSet");
  for (const auto& s : setup.child("BinaryInSet")->children) {
    // AlarmAction is skipped here and added once after the loop, taking its text from the setup
    // tree.
    if (s.name != "Entry") continue;
    XmlElement& e = ins.add("Entry");
    for (const char* field : {"ID", "Name"}) e.add(field, text_of(s, field));
    e.add("Value", "0");
    e.add("AlarmState", "0");
    e.add("Alarm", text_of(s, "Alarm"));
    e.add("State", "0");
    e.add("Cnt", n(d.index % 50));
    for (const char* field : {"Color", "SNMPTrap", "EmailSMS", "Idx"}) e.add(field, text_of(s, field));
  }
  ins.add("AlarmAction", text_of(*setup.child("BinaryInSet"), "AlarmAction"));
  XmlElement& outs = root.add("BinaryOutSet");
  // make_setup gives BinaryOutSet and SenSet only Entry children, and merge never adds children,
  // so these loops need no name filter.
  for (const auto& s : setup.child("BinaryOutSet")->children) {
    XmlElement& e = outs.add("Entry");
    for (const char* field : {"ID", "Name"}) e.add(field, text_of(s, field));
    e.add("Type", "0");
    e.add("Value", "0");
    for (const char* field : {"Mode", "CondInputID", "Trigger", "Idx"}) e.add(field, text_of(s, field));
  }
  XmlElement& sensors = root.add("SenSet");
  int i = 0;
  for (const auto& s : setup.child("SenSet")->children) {
    XmlElement& e = sensors.add("Entry");
    for (const char* field : {"Name", "ID", "Units"}) e.add(field, text_of(s, field));
    e.add("Value", reading(d.index, i++));
    for (const char* field : {"Exp", "Min", "Max", "Hyst", "SNMPTrap", "EmailSMS", "Color"})
      e.add(field, text_of(s, field));
    e.add("State", "0");
    for (const char* field : {"Calib", "Idx"}) e.add(field, text_of(s, field));
  }
  root.children.push_back(*setup.child("Time"));
  std::string doc = declaration;
  write_xml(root, doc);
  // Offset 9 is the length of "<val:Root", the same placement as in setup_document.
  if (prefixed) doc.insert(declaration.size() + 9, " xmlns:val=\"urn:velo:values\"");
  return doc + "\n";
}

namespace {

// The entry of a list that a posted entry means: by its Idx, else by position.
XmlElement* matching_entry(XmlElement& list, const XmlElement& posted, int position) {
  const XmlElement* idx = posted.child("Idx");
  int seen = 0;
  for (auto& e : list.children) {
    if (e.name != "Entry") continue;
    // With an Idx, the entry is matched by equal Idx text. Without one, it is matched by its count
    // among Entry children only.
    if (idx ? text_of(e, "Idx") == idx->text : seen == position) return &e;
    ++seen;
  }
  return nullptr;
}

void merge(XmlElement& into, const XmlElement& posted) {
  int position = 0;
  for (const auto& p : posted.children) {
    // Positions count only posted entries. Other elements match the first child of the same name.
    // Unmatched elements are ignored, so a post never changes the tree's shape.
    XmlElement* target = p.name == "Entry" ? matching_entry(into, p, position++) : into.child(p.name);
    if (!target) continue;
    // A posted text reaches only leaves. For a target with children, it recurses instead, and the
    // posted element's own text is dropped.
    if (target->children.empty())
      target->text = p.text;
    else
      merge(*target, p);
  }
}

}  // namespace

bool apply_setup_document(Device& d, std::string_view document, bool& renamed) {
  renamed = false;
  auto posted = parse_xml(document);
  // Unparseable input returns false with the device untouched and renamed left false.
  if (!posted) return false;
  // A single section can be posted on its own. For example, a bare <Network> element becomes
  // Root/Network before merging.
  if (posted->name != "Root") posted = XmlElement{"Root", {}, {std::move(*posted)}};
  // Posted Agent sections are dropped, so the device-owned identity is never merged.
  std::erase_if(posted->children, [](const XmlElement& e) { return e.name == "Agent"; });
  XmlElement& root = setup_tree(d);
  // Refreshing first brings Agent, Network and the clock up to date before the posted values
  // overwrite their leaves.
  refresh(d, root);
  merge(root, *posted);
  if (const XmlElement* net = posted->child("Network"); net && net->child("Name")) {
    // The name is a 100-byte field on the device, as in its answers.
    d.settings.name = vel::utf8_prefix(net->child("Name")->text, 99);
    renamed = true;
  }
  return true;
}

}  // namespace devsim
