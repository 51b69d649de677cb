/*
 * Turns the field and list macros into C types. Each LISTS macro becomes an anonymous enum of
 * per-list entry limits and a counts struct with one int32_t per list. Each FIELDS macro becomes
 * the members of a record struct. The enums must come before the records, because every entry
 * array takes its list's constant as its first dimension. Members follow the order of the macro
 * lines, so reordering, inserting or resizing a line changes the layout of velxml_values or
 * velxml_setup for every caller that copies them whole.
 */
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
 *   FIELD_(path, size)         a field of a section, path without "Root_"
 *   ENTRY_(list, field, size)  a field of list "list"; its path is
 *                              Root_<list>_Entry_<field>
 *   L(list, entries)           a list and the number of entries it holds
 */

#include <stdint.h>

/* Each list named here yields the constant VELXML_VALUES_MAX_<list> and an int32_t member of
   velxml_values_counts. A list used by an ENTRY_ below but absent here leaves that constant
   undefined, so the record does not compile. Naming a list twice redefines its constant. */
#define VELXML_VALUES_LISTS(L)            \
  L(BinaryInSet, 64)                      \
  L(BinaryOutSet, 64)                     \
  L(SenSet, 42)

/* Expands in this order into velxml_values, after its time member. A FIELD_ may sit among a list's
   entries. BinaryInSet_AlarmAction is one value for the whole section and becomes char
   Root_BinaryInSet_AlarmAction[52]. ENTRY_(BinaryInSet, Name, 52) becomes char
   Root_BinaryInSet_Entry_Name[64][52], which is 3328 bytes. */
#define VELXML_VALUES_FIELDS(FIELD_, ENTRY_) \
  FIELD_(Agent_Version, 12)               \
  FIELD_(Agent_XmlVer, 12)                \
  FIELD_(Agent_DeviceName, 52)            \
  FIELD_(Agent_Model, 8)                  \
  FIELD_(Agent_VendorID, 12)              \
  FIELD_(Agent_MAC, 20)                   \
  FIELD_(Agent_Title, 152)                \
  FIELD_(Agent_Contact, 152)              \
  FIELD_(TemperRange_Min, 8)              \
  FIELD_(TemperRange_Max, 8)              \
  ENTRY_(BinaryInSet, ID, 12)             \
  ENTRY_(BinaryInSet, Name, 52)           \
  ENTRY_(BinaryInSet, Value, 16)          \
  ENTRY_(BinaryInSet, AlarmState, 4)      \
  ENTRY_(BinaryInSet, Alarm, 52)          \
  ENTRY_(BinaryInSet, State, 4)           \
  ENTRY_(BinaryInSet, Cnt, 52)            \
  ENTRY_(BinaryInSet, Color, 4)           \
  ENTRY_(BinaryInSet, SNMPTrap, 4)        \
  ENTRY_(BinaryInSet, EmailSMS, 4)        \
  ENTRY_(BinaryInSet, Idx, 4)             \
  FIELD_(BinaryInSet_AlarmAction, 52)     \
  ENTRY_(BinaryOutSet, ID, 12)            \
  ENTRY_(BinaryOutSet, Name, 52)          \
  ENTRY_(BinaryOutSet, Type, 4)           \
  ENTRY_(BinaryOutSet, Value, 16)         \
  ENTRY_(BinaryOutSet, Mode, 52)          \
  ENTRY_(BinaryOutSet, CondInputID, 52)   \
  ENTRY_(BinaryOutSet, Trigger, 52)       \
  ENTRY_(BinaryOutSet, Idx, 4)            \
  ENTRY_(SenSet, Name, 52)                \
  ENTRY_(SenSet, ID, 12)                  \
  ENTRY_(SenSet, Units, 8)                \
  ENTRY_(SenSet, Value, 16)               \
  ENTRY_(SenSet, Exp, 52)                 \
  ENTRY_(SenSet, Min, 8)                  \
  ENTRY_(SenSet, Max, 8)                  \
  ENTRY_(SenSet, Hyst, 8)                 \
  ENTRY_(SenSet, SNMPTrap, 4)             \
  ENTRY_(SenSet, EmailSMS, 4)             \
  ENTRY_(SenSet, Color, 4)                \
  ENTRY_(SenSet, State, 4)                \
  ENTRY_(SenSet, Calib, 8)                \
  ENTRY_(SenSet, Idx, 4)                  \
  FIELD_(Time_Date, 20)                   \
  FIELD_(Time_Time, 20)

/* Works like the values lists but yields VELXML_SETUP_MAX_ constants. These are separate from the
   values constants, so a list could hold a different number of entries in each kind. The three
   lists both kinds share hold 64, 64 and 42 in each. */
#define VELXML_SETUP_LISTS(L)             \
  L(BinaryInSet, 64)                      \
  L(BinaryOutSet, 64)                     \
  L(SenSet, 42)                           \
  L(TempRangeSet, 42)                     \
  L(GroupSet, 42)                         \
  L(SnmpTraps, 4)                         \
  L(MailDest, 4)                          \
  L(SnmpAccess, 2)                        \
  L(User, 2)

/* Expands in this order into velxml_setup. Each ENTRY_ line multiplies its size by its list's
   entry count. ENTRY_(SenSet, Dest_Snmp1, 52) alone is 42 x 52 = 2184 bytes, while ENTRY_(User,
   Pswd, 52) is 2 x 52 = 104. FIELD_(Info, 4) has no section part and gives Root_Info. */
#define VELXML_SETUP_FIELDS(FIELD_, ENTRY_) \
  FIELD_(Agent_Version, 12)               \
  FIELD_(Agent_XmlVer, 12)                \
  FIELD_(Agent_DeviceName, 52)            \
  FIELD_(Agent_Model, 8)                  \
  FIELD_(Agent_VendorID, 12)              \
  FIELD_(Agent_MAC, 20)                   \
  FIELD_(Agent_Title, 152)                \
  FIELD_(Agent_Contact, 152)              \
  FIELD_(Status_NtpState, 52)             \
  FIELD_(TemperRange_Min, 8)              \
  FIELD_(TemperRange_Max, 8)              \
  ENTRY_(BinaryInSet, ID, 12)             \
  ENTRY_(BinaryInSet, Name, 52)           \
  ENTRY_(BinaryInSet, NameOpen, 52)       \
  ENTRY_(BinaryInSet, NameClose, 52)      \
  ENTRY_(BinaryInSet, Cnt, 52)            \
  ENTRY_(BinaryInSet, Value, 16)          \
  ENTRY_(BinaryInSet, AlarmState, 4)      \
  ENTRY_(BinaryInSet, Alarm, 52)          \
  ENTRY_(BinaryInSet, Color, 4)           \
  ENTRY_(BinaryInSet, State, 4)           \
  ENTRY_(BinaryInSet, Mask1, 52)          \
  ENTRY_(BinaryInSet, Mask2, 52)          \
  ENTRY_(BinaryInSet, Dest_Snmp1, 52)     \
  ENTRY_(BinaryInSet, Dest_Snmp2, 52)     \
  ENTRY_(BinaryInSet, Dest_Snmp3, 52)     \
  ENTRY_(BinaryInSet, Dest_Snmp4, 52)     \
  ENTRY_(BinaryInSet, Dest_Mail1, 52)     \
  ENTRY_(BinaryInSet, Dest_Mail2, 52)     \
  ENTRY_(BinaryInSet, Dest_Delay, 52)     \
  ENTRY_(BinaryInSet, Dest_E, 4)          \
  ENTRY_(BinaryInSet, SNMPTrap, 4)        \
  ENTRY_(BinaryInSet, EmailSMS, 4)        \
  ENTRY_(BinaryInSet, Idx, 4)             \
  FIELD_(BinaryInSet_AlarmAction, 52)     \
  ENTRY_(BinaryOutSet, ID, 12)            \
  ENTRY_(BinaryOutSet, Name, 52)          \
  ENTRY_(BinaryOutSet, NameOpen, 52)      \
  ENTRY_(BinaryOutSet, NameClose, 52)     \
  ENTRY_(BinaryOutSet, Value, 16)         \
  ENTRY_(BinaryOutSet, Type, 4)           \
  ENTRY_(BinaryOutSet, Mode, 52)          \
  ENTRY_(BinaryOutSet, CondInputID, 52)   \
  ENTRY_(BinaryOutSet, Trigger, 52)       \
  ENTRY_(BinaryOutSet, Idx, 4)            \
  ENTRY_(SenSet, Name, 52)                \
  ENTRY_(SenSet, ID, 12)                  \
  ENTRY_(SenSet, Units, 8)                \
  ENTRY_(SenSet, Min, 8)                  \
  ENTRY_(SenSet, Max, 8)                  \
  ENTRY_(SenSet, Hyst, 8)                 \
  ENTRY_(SenSet, E, 4)                    \
  ENTRY_(SenSet, Value, 16)               \
  ENTRY_(SenSet, Exp, 52)                 \
  ENTRY_(SenSet, SNMPTrap, 4)             \
  ENTRY_(SenSet, EmailSMS, 4)             \
  ENTRY_(SenSet, Color, 4)                \
  ENTRY_(SenSet, State, 4)                \
  ENTRY_(SenSet, Calib, 8)                \
  ENTRY_(SenSet, Dest_Snmp1, 52)          \
  ENTRY_(SenSet, Dest_Snmp2, 52)          \
  ENTRY_(SenSet, Dest_Snmp3, 52)          \
  ENTRY_(SenSet, Dest_Snmp4, 52)          \
  ENTRY_(SenSet, Dest_Mail1, 52)          \
  ENTRY_(SenSet, Dest_Mail2, 52)          \
  ENTRY_(SenSet, Dest_Delay, 52)          \
  ENTRY_(SenSet, Dest_E, 4)               \
  ENTRY_(SenSet, Idx, 4)                  \
  ENTRY_(TempRangeSet, Min, 8)            \
  ENTRY_(TempRangeSet, Max, 8)            \
  ENTRY_(TempRangeSet, Alarm, 52)         \
  ENTRY_(TempRangeSet, Idx, 4)            \
  FIELD_(AlarmSet_Subj, 52)               \
  FIELD_(AlarmSet_Body, 52)               \
  ENTRY_(GroupSet, Name, 52)              \
  ENTRY_(GroupSet, Out, 52)               \
  ENTRY_(GroupSet, OutState, 52)          \
  ENTRY_(GroupSet, Alarm_Subj, 52)        \
  ENTRY_(GroupSet, Alarm_Body, 52)        \
  ENTRY_(GroupSet, Dest_Snmp1, 52)        \
  ENTRY_(GroupSet, Dest_Snmp2, 52)        \
  ENTRY_(GroupSet, Dest_Snmp3, 52)        \
  ENTRY_(GroupSet, Dest_Snmp4, 52)        \
  ENTRY_(GroupSet, Dest_Mail1, 52)        \
  ENTRY_(GroupSet, Dest_Mail2, 52)        \
  ENTRY_(GroupSet, Dest_Delay, 52)        \
  ENTRY_(GroupSet, Dest_E, 4)             \
  ENTRY_(GroupSet, Idx, 4)                \
  ENTRY_(SnmpTraps, Community, 52)        \
  ENTRY_(SnmpTraps, IPaddr, 20)           \
  ENTRY_(SnmpTraps, Port, 8)              \
  ENTRY_(SnmpTraps, E, 4)                 \
  ENTRY_(SnmpTraps, Idx, 4)               \
  ENTRY_(MailDest, To, 52)                \
  ENTRY_(MailDest, Cc, 52)                \
  ENTRY_(MailDest, E, 4)                  \
  ENTRY_(MailDest, Idx, 4)                \
  FIELD_(Counters_E, 4)                   \
  FIELD_(Counters_Int, 52)                \
  FIELD_(BinSetG_AlarmDest, 4)            \
  FIELD_(Global_Units, 8)                 \
  FIELD_(Global_Logo, 52)                 \
  FIELD_(Global_VELSec, 20)               \
  FIELD_(Global_AlarmDelay, 52)           \
  FIELD_(Network_Name, 52)                \
  FIELD_(Network_IPAddr, 20)              \
  FIELD_(Network_Submask, 20)             \
  FIELD_(Network_Gateway, 20)             \
  FIELD_(Network_HTTPport, 8)             \
  FIELD_(Network_TelnetPort, 8)           \
  FIELD_(Network_SNMPPort, 8)             \
  FIELD_(Network_DNSPrimary, 20)          \
  FIELD_(Network_DNSSecondary, 20)        \
  FIELD_(Network_DHCP, 52)                \
  FIELD_(Email_Server, 52)                \
  FIELD_(Email_Port, 8)                   \
  FIELD_(Email_From, 52)                  \
  FIELD_(Email_To, 52)                    \
  FIELD_(Email_Subject, 52)               \
  FIELD_(Email_Auth, 4)                   \
  FIELD_(Email_Name, 52)                  \
  FIELD_(Email_Pswd, 52)                  \
  FIELD_(Email_State, 4)                  \
  FIELD_(Email_Message, 152)              \
  FIELD_(Time_SNTPServer, 52)             \
  FIELD_(Time_TimeShift, 8)               \
  FIELD_(Time_Date, 20)                   \
  FIELD_(Time_Time, 20)                   \
  FIELD_(Time_Port, 8)                    \
  FIELD_(Time_Period, 52)                 \
  FIELD_(SMS_E, 4)                        \
  FIELD_(SMS_Module, 52)                  \
  FIELD_(SMS_CenterNmr, 52)               \
  FIELD_(SMS_Recp1, 52)                   \
  FIELD_(SMS_Recp2, 52)                   \
  FIELD_(SMS_RingOut, 52)                 \
  FIELD_(SMS_State, 4)                    \
  FIELD_(SMS_Message, 152)                \
  FIELD_(DataLogger_StorePeriod, 52)      \
  FIELD_(DataLogger_LogCapacity, 52)      \
  FIELD_(DataLogger_LogBins, 52)          \
  FIELD_(DataLogger_Report_E, 4)          \
  FIELD_(DataLogger_Report_To, 52)        \
  FIELD_(DataLogger_Report_Period, 52)    \
  FIELD_(DataLogger_Report_Erase, 52)     \
  FIELD_(HTTPIPFilter_IPAddr, 20)         \
  FIELD_(HTTPIPFilter_Mask, 20)           \
  FIELD_(SNMPIPFilter_IPAddr, 20)         \
  FIELD_(SNMPIPFilter_Mask, 20)           \
  ENTRY_(SnmpAccess, Community, 52)       \
  ENTRY_(SnmpAccess, R, 4)                \
  ENTRY_(SnmpAccess, W, 4)                \
  ENTRY_(SnmpAccess, E, 4)                \
  ENTRY_(SnmpAccess, Idx, 4)              \
  FIELD_(MIBIISysGroup_SysContact, 52)    \
  FIELD_(MIBIISysGroup_SysName, 52)       \
  FIELD_(MIBIISysGroup_SysLocation, 52)   \
  ENTRY_(User, Name, 52)                  \
  ENTRY_(User, Pswd, 52)                  \
  ENTRY_(User, Idx, 4)                    \
  FIELD_(Info, 4)

/* Number of entries each list holds. */
#define VELXML_LIST_ENUM_(kind, list, entries) VELXML_##kind##_MAX_##list = entries,
/* The LISTS macros call L with two arguments, so these wrappers supply the kind.
   VELXML_VALUES_LIST_ENUM_(SenSet, 42) becomes VELXML_VALUES_MAX_SenSet = 42, with its trailing
   comma. */
#define VELXML_VALUES_LIST_ENUM_(list, entries) VELXML_LIST_ENUM_(VALUES, list, entries)
/* The SETUP prefix keeps the setup constant of a list apart from its values constant, for example
   VELXML_SETUP_MAX_BinaryInSet and VELXML_VALUES_MAX_BinaryInSet. */
#define VELXML_SETUP_LIST_ENUM_(list, entries) VELXML_LIST_ENUM_(SETUP, list, entries)
/* Anonymous enums let the constants serve as array bounds in both C and C++. The comma after the
   last constant is accepted by both languages. */
enum { VELXML_VALUES_LISTS(VELXML_VALUES_LIST_ENUM_) };
enum { VELXML_SETUP_LISTS(VELXML_SETUP_LIST_ENUM_) };

/* The entry count is dropped and only the list name becomes a member. velxml_values_counts is
   therefore three int32_t (12 bytes) and velxml_setup_counts nine (36 bytes), in the order the
   lists are named. */
#define VELXML_COUNT_MEMBER_(list, entries) int32_t list;
/* FIELD_(Agent_Version, 12) becomes char Root_Agent_Version[12]. The "Root_" prefix is added here,
   which is why the field lists leave it out. */
#define VELXML_FIELD_MEMBER_(path, size) char Root_##path[size];
/* The first dimension is the list's values constant. ENTRY_(SenSet, Min, 8) thus becomes char
   Root_SenSet_Entry_Min[42][8], and row i is entry i of the list. */
#define VELXML_VALUES_ENTRY_MEMBER_(list, field, size) \
  char Root_##list##_Entry_##field[VELXML_VALUES_MAX_##list][size];
/* Same shape, bound to the setup constants. The two entry macros differ only in this prefix, which
   is why each FIELDS macro takes the entry macro as a parameter instead of fixing one. */
#define VELXML_SETUP_ENTRY_MEMBER_(list, field, size) \
  char Root_##list##_Entry_##field[VELXML_SETUP_MAX_##list][size];

/* Entries of each list in the last values document. */
typedef struct velxml_values_counts {
  VELXML_VALUES_LISTS(VELXML_COUNT_MEMBER_)
} velxml_values_counts;

typedef struct velxml_values {
  /* Declared before every macro member, so it always sits at offset 0 of the record. As an int32_t
     it holds seconds up to 2147483647. */
  int32_t time;
  /* Expands to one member per FIELD_ or ENTRY_ line, in list order. */
  VELXML_VALUES_FIELDS(VELXML_FIELD_MEMBER_, VELXML_VALUES_ENTRY_MEMBER_)
} velxml_values;

/* Entries of each list in the last setup document. */
typedef struct velxml_setup_counts {
  VELXML_SETUP_LISTS(VELXML_COUNT_MEMBER_)
} velxml_setup_counts;

typedef struct velxml_setup {
  /* Like velxml_values, the time member leads the record at offset 0, ahead of all setup fields. */
  int32_t time;
  VELXML_SETUP_FIELDS(VELXML_FIELD_MEMBER_, VELXML_SETUP_ENTRY_MEMBER_)
} velxml_setup;

#endif
