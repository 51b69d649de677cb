#ifndef VELXML_RECORDS_H
#define VELXML_RECORDS_H

/*
 * The values and setup records that a device's /values.xml and /setup.xml
 * documents are read into. Every field is NUL-terminated text as the device
 * sent it; a field of N bytes holds at most N - 2 characters. A record starts
 * with the time (seconds since 1970) of the module's last exchange of its kind.
 *
 * Each member is named by the element path it is read from: Root_Agent_Version
 * is <Root><Agent><Version>. A list (an element Entry repeated inside a
 * section) is stored as one array per field, for example
 * Root_SenSet_Entry_Min[42][8]; the counts records tell how many entries the
 * last document held.
 *
 * The field lists below are the single source of the layout: the records, the
 * element path tables, the document parser and writer are all built from them.
 *   F(path, size)              a field of a section, path without "Root_"
 *   E(list, field, size)       a field of list "list"; its path is
 *                              Root_<list>_Entry_<field>
 *   L(list, entries)           a list and the number of entries it holds
 */

#include <stdint.h>

#include "vel_export.h"

#define VELXML_VALUES_LISTS(L) \
  L(BinaryInSet, 64)           \
  L(BinaryOutSet, 64)          \
  L(SenSet, 42)

#define VELXML_VALUES_FIELDS(F, E)    \
  F(Agent_Version, 12)                \
  F(Agent_XmlVer, 12)                 \
  F(Agent_DeviceName, 52)             \
  F(Agent_Model, 8)                   \
  F(Agent_VendorID, 12)               \
  F(Agent_MAC, 20)                    \
  F(Agent_Title, 152)                 \
  F(Agent_Contact, 152)               \
  F(TemperRange_Min, 8)               \
  F(TemperRange_Max, 8)               \
  E(BinaryInSet, ID, 12)              \
  E(BinaryInSet, Name, 52)            \
  E(BinaryInSet, Value, 16)           \
  E(BinaryInSet, AlarmState, 4)       \
  E(BinaryInSet, Alarm, 52)           \
  E(BinaryInSet, State, 4)            \
  E(BinaryInSet, Cnt, 52)             \
  E(BinaryInSet, Color, 4)            \
  E(BinaryInSet, SNMPTrap, 4)         \
  E(BinaryInSet, EmailSMS, 4)         \
  E(BinaryInSet, Idx, 4)              \
  F(BinaryInSet_AlarmAction, 52)      \
  E(BinaryOutSet, ID, 12)             \
  E(BinaryOutSet, Name, 52)           \
  E(BinaryOutSet, Type, 4)            \
  E(BinaryOutSet, Value, 16)          \
  E(BinaryOutSet, Mode, 52)           \
  E(BinaryOutSet, CondInputID, 52)    \
  E(BinaryOutSet, Trigger, 52)        \
  E(BinaryOutSet, Idx, 4)             \
  E(SenSet, Name, 52)                 \
  E(SenSet, ID, 12)                   \
  E(SenSet, Units, 8)                 \
  E(SenSet, Value, 16)                \
  E(SenSet, Exp, 52)                  \
  E(SenSet, Min, 8)                   \
  E(SenSet, Max, 8)                   \
  E(SenSet, Hyst, 8)                  \
  E(SenSet, SNMPTrap, 4)              \
  E(SenSet, EmailSMS, 4)              \
  E(SenSet, Color, 4)                 \
  E(SenSet, State, 4)                 \
  E(SenSet, Calib, 8)                 \
  E(SenSet, Idx, 4)                   \
  F(Time_Date, 20)                    \
  F(Time_Time, 20)

#define VELXML_SETUP_LISTS(L) \
  L(BinaryInSet, 64)          \
  L(BinaryOutSet, 64)         \
  L(SenSet, 42)               \
  L(TempRangeSet, 42)         \
  L(GroupSet, 42)             \
  L(SnmpTraps, 4)             \
  L(MailDest, 4)              \
  L(SnmpAccess, 2)            \
  L(User, 2)

#define VELXML_SETUP_FIELDS(F, E)     \
  F(Agent_Version, 12)                \
  F(Agent_XmlVer, 12)                 \
  F(Agent_DeviceName, 52)             \
  F(Agent_Model, 8)                   \
  F(Agent_VendorID, 12)               \
  F(Agent_MAC, 20)                    \
  F(Agent_Title, 152)                 \
  F(Agent_Contact, 152)               \
  F(Status_NtpState, 52)              \
  F(TemperRange_Min, 8)               \
  F(TemperRange_Max, 8)               \
  E(BinaryInSet, ID, 12)              \
  E(BinaryInSet, Name, 52)            \
  E(BinaryInSet, NameOpen, 52)        \
  E(BinaryInSet, NameClose, 52)       \
  E(BinaryInSet, Cnt, 52)             \
  E(BinaryInSet, Value, 16)           \
  E(BinaryInSet, AlarmState, 4)       \
  E(BinaryInSet, Alarm, 52)           \
  E(BinaryInSet, Color, 4)            \
  E(BinaryInSet, State, 4)            \
  E(BinaryInSet, Mask1, 52)           \
  E(BinaryInSet, Mask2, 52)           \
  E(BinaryInSet, Dest_Snmp1, 52)      \
  E(BinaryInSet, Dest_Snmp2, 52)      \
  E(BinaryInSet, Dest_Snmp3, 52)      \
  E(BinaryInSet, Dest_Snmp4, 52)      \
  E(BinaryInSet, Dest_Mail1, 52)      \
  E(BinaryInSet, Dest_Mail2, 52)      \
  E(BinaryInSet, Dest_Delay, 52)      \
  E(BinaryInSet, Dest_E, 4)           \
  E(BinaryInSet, SNMPTrap, 4)         \
  E(BinaryInSet, EmailSMS, 4)         \
  E(BinaryInSet, Idx, 4)              \
  F(BinaryInSet_AlarmAction, 52)      \
  E(BinaryOutSet, ID, 12)             \
  E(BinaryOutSet, Name, 52)           \
  E(BinaryOutSet, NameOpen, 52)       \
  E(BinaryOutSet, NameClose, 52)      \
  E(BinaryOutSet, Value, 16)          \
  E(BinaryOutSet, Type, 4)            \
  E(BinaryOutSet, Mode, 52)           \
  E(BinaryOutSet, CondInputID, 52)    \
  E(BinaryOutSet, Trigger, 52)        \
  E(BinaryOutSet, Idx, 4)             \
  E(SenSet, Name, 52)                 \
  E(SenSet, ID, 12)                   \
  E(SenSet, Units, 8)                 \
  E(SenSet, Min, 8)                   \
  E(SenSet, Max, 8)                   \
  E(SenSet, Hyst, 8)                  \
  E(SenSet, E, 4)                     \
  E(SenSet, Value, 16)                \
  E(SenSet, Exp, 52)                  \
  E(SenSet, SNMPTrap, 4)              \
  E(SenSet, EmailSMS, 4)              \
  E(SenSet, Color, 4)                 \
  E(SenSet, State, 4)                 \
  E(SenSet, Calib, 8)                 \
  E(SenSet, Dest_Snmp1, 52)           \
  E(SenSet, Dest_Snmp2, 52)           \
  E(SenSet, Dest_Snmp3, 52)           \
  E(SenSet, Dest_Snmp4, 52)           \
  E(SenSet, Dest_Mail1, 52)           \
  E(SenSet, Dest_Mail2, 52)           \
  E(SenSet, Dest_Delay, 52)           \
  E(SenSet, Dest_E, 4)                \
  E(SenSet, Idx, 4)                   \
  E(TempRangeSet, Min, 8)             \
  E(TempRangeSet, Max, 8)             \
  E(TempRangeSet, Alarm, 52)          \
  E(TempRangeSet, Idx, 4)             \
  F(AlarmSet_Subj, 52)                \
  F(AlarmSet_Body, 52)                \
  E(GroupSet, Name, 52)               \
  E(GroupSet, Out, 52)                \
  E(GroupSet, OutState, 52)           \
  E(GroupSet, Alarm_Subj, 52)         \
  E(GroupSet, Alarm_Body, 52)         \
  E(GroupSet, Dest_Snmp1, 52)         \
  E(GroupSet, Dest_Snmp2, 52)         \
  E(GroupSet, Dest_Snmp3, 52)         \
  E(GroupSet, Dest_Snmp4, 52)         \
  E(GroupSet, Dest_Mail1, 52)         \
  E(GroupSet, Dest_Mail2, 52)         \
  E(GroupSet, Dest_Delay, 52)         \
  E(GroupSet, Dest_E, 4)              \
  E(GroupSet, Idx, 4)                 \
  E(SnmpTraps, Community, 52)         \
  E(SnmpTraps, IPaddr, 20)            \
  E(SnmpTraps, Port, 8)               \
  E(SnmpTraps, E, 4)                  \
  E(SnmpTraps, Idx, 4)                \
  E(MailDest, To, 52)                 \
  E(MailDest, Cc, 52)                 \
  E(MailDest, E, 4)                   \
  E(MailDest, Idx, 4)                 \
  F(Counters_E, 4)                    \
  F(Counters_Int, 52)                 \
  F(BinSetG_AlarmDest, 4)             \
  F(Global_Units, 8)                  \
  F(Global_Logo, 52)                  \
  F(Global_VELSec, 20)                \
  F(Global_AlarmDelay, 52)            \
  F(Network_Name, 52)                 \
  F(Network_IPAddr, 20)               \
  F(Network_Submask, 20)              \
  F(Network_Gateway, 20)              \
  F(Network_HTTPport, 8)              \
  F(Network_TelnetPort, 8)            \
  F(Network_SNMPPort, 8)              \
  F(Network_DNSPrimary, 20)           \
  F(Network_DNSSecondary, 20)         \
  F(Network_DHCP, 52)                 \
  F(Email_Server, 52)                 \
  F(Email_Port, 8)                    \
  F(Email_From, 52)                   \
  F(Email_To, 52)                     \
  F(Email_Subject, 52)                \
  F(Email_Auth, 4)                    \
  F(Email_Name, 52)                   \
  F(Email_Pswd, 52)                   \
  F(Email_State, 4)                   \
  F(Email_Message, 152)               \
  F(Time_SNTPServer, 52)              \
  F(Time_TimeShift, 8)                \
  F(Time_Date, 20)                    \
  F(Time_Time, 20)                    \
  F(Time_Port, 8)                     \
  F(Time_Period, 52)                  \
  F(SMS_E, 4)                         \
  F(SMS_Module, 52)                   \
  F(SMS_CenterNmr, 52)                \
  F(SMS_Recp1, 52)                    \
  F(SMS_Recp2, 52)                    \
  F(SMS_RingOut, 52)                  \
  F(SMS_State, 4)                     \
  F(SMS_Message, 152)                 \
  F(DataLogger_StorePeriod, 52)       \
  F(DataLogger_LogCapacity, 52)       \
  F(DataLogger_LogBins, 52)           \
  F(DataLogger_Report_E, 4)           \
  F(DataLogger_Report_To, 52)         \
  F(DataLogger_Report_Period, 52)     \
  F(DataLogger_Report_Erase, 52)      \
  F(HTTPIPFilter_IPAddr, 20)          \
  F(HTTPIPFilter_Mask, 20)            \
  F(SNMPIPFilter_IPAddr, 20)          \
  F(SNMPIPFilter_Mask, 20)            \
  E(SnmpAccess, Community, 52)        \
  E(SnmpAccess, R, 4)                 \
  E(SnmpAccess, W, 4)                 \
  E(SnmpAccess, E, 4)                 \
  E(SnmpAccess, Idx, 4)               \
  F(MIBIISysGroup_SysContact, 52)     \
  F(MIBIISysGroup_SysName, 52)        \
  F(MIBIISysGroup_SysLocation, 52)   \
  E(User, Name, 52)                   \
  E(User, Pswd, 52)                   \
  E(User, Idx, 4)                     \
  F(Info, 4)

/* Number of entries each list holds. */
#define VELXML_LIST_ENUM_(kind, list, entries) VELXML_##kind##_MAX_##list = entries,
#define VELXML_VALUES_LIST_ENUM_(list, entries) VELXML_LIST_ENUM_(VALUES, list, entries)
#define VELXML_SETUP_LIST_ENUM_(list, entries) VELXML_LIST_ENUM_(SETUP, list, entries)
enum { VELXML_VALUES_LISTS(VELXML_VALUES_LIST_ENUM_) };
enum { VELXML_SETUP_LISTS(VELXML_SETUP_LIST_ENUM_) };

#define VELXML_COUNT_MEMBER_(list, entries) int32_t list;
#define VELXML_FIELD_MEMBER_(path, size) char Root_##path[size];
#define VELXML_VALUES_ENTRY_MEMBER_(list, field, size) \
  char Root_##list##_Entry_##field[VELXML_VALUES_MAX_##list][size];
#define VELXML_SETUP_ENTRY_MEMBER_(list, field, size) \
  char Root_##list##_Entry_##field[VELXML_SETUP_MAX_##list][size];

/* Entries of each list in the last values document. */
typedef struct velxml_values_counts {
  VELXML_VALUES_LISTS(VELXML_COUNT_MEMBER_)
} velxml_values_counts;

typedef struct velxml_values {
  int32_t time;
  VELXML_VALUES_FIELDS(VELXML_FIELD_MEMBER_, VELXML_VALUES_ENTRY_MEMBER_)
} velxml_values;

/* Entries of each list in the last setup document. */
typedef struct velxml_setup_counts {
  VELXML_SETUP_LISTS(VELXML_COUNT_MEMBER_)
} velxml_setup_counts;

typedef struct velxml_setup {
  int32_t time;
  VELXML_SETUP_FIELDS(VELXML_FIELD_MEMBER_, VELXML_SETUP_ENTRY_MEMBER_)
} velxml_setup;

#endif
