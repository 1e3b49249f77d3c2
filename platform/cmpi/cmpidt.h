/*
 * CMPI 2.0 data types: scalar types, type codes, value states, return
 * codes, the value and data records and the names of every encapsulated
 * object and function table.
 *
 * The layout of every record here is part of the binary interface between
 * a CIMOM and the provider libraries; change nothing without checking it
 * against tests/unit/cmpi_abi.
 */
#ifndef CMPIDT_H
#define CMPIDT_H

#include "cmpios.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions ---------------------------------------------------------- */

#define CMPIVersion085 85
/* The values drop the leading zero of the names because C reads a constant that starts with 0 as
   octal, and 085 or 090 would not compile. */
#define CMPIVersion086 86
#define CMPIVersion090 90
#define CMPIVersion100 100
#define CMPIVersion200 200

#ifndef CMPI_VERSION
/* Takes effect only when the includer has not chosen a level. A different level must be defined
   before the first include in a translation unit, since the include guard makes later includes do
   nothing. */
#  define CMPI_VERSION 200
#endif

#if CMPI_VERSION >= 200
/* These feature macros accumulate: a build with CMPI_VERSION 100 gets CMPI_VER_100, CMPI_VER_90,
   CMPI_VER_86 and CMPI_VER_85 but not CMPI_VER_200. Test for the level that introduced a feature,
   not for the exact level of the build. */
#  define CMPI_VER_200 1
#endif
#if CMPI_VERSION >= 100
#  define CMPI_VER_100 1
#endif
#if CMPI_VERSION >= 90
#  define CMPI_VER_90 1
#endif
#if CMPI_VERSION >= 86
#  define CMPI_VER_86 1
#endif
#if CMPI_VERSION >= 85
#  define CMPI_VER_85 1
#endif

#if CMPI_VERSION >= 200
/* Tested from the highest level down, so the first match rounds CMPI_VERSION down to a named
   level: 95 fails the tests for 200 and 100 and gives CMPIVersion090. Reversing the order would
   let the lowest test catch every newer level. */
#  define CMPICurrentVersion CMPIVersion200
#elif CMPI_VERSION >= 100
#  define CMPICurrentVersion CMPIVersion100
#elif CMPI_VERSION >= 90
#  define CMPICurrentVersion CMPIVersion090
#elif CMPI_VERSION >= 86
#  define CMPICurrentVersion CMPIVersion086
#else
#  define CMPICurrentVersion CMPIVersion085
#endif

/* ---- Encapsulated objects and their function tables --------------------- */

struct _CMPIBroker;
/* Declaring the tags at file scope makes later uses in prototypes and records refer to the same
   types. They are still incomplete here, so the records below can hold pointers to them but not
   the objects themselves. */
struct _CMPIInstance;
struct _CMPIObjectPath;
struct _CMPIArgs;
struct _CMPISelectExp;
struct _CMPISelectCond;
struct _CMPISubCond;
struct _CMPIPredicate;
struct _CMPIEnumeration;
struct _CMPIArray;
struct _CMPIString;
struct _CMPIResult;
struct _CMPIContext;
struct _CMPIDateTime;
struct _CMPIError;

typedef struct _CMPIBroker CMPIBroker;
typedef struct _CMPIInstance CMPIInstance;
typedef struct _CMPIObjectPath CMPIObjectPath;
typedef struct _CMPIArgs CMPIArgs;
typedef struct _CMPISelectExp CMPISelectExp;
typedef struct _CMPISelectCond CMPISelectCond;
typedef struct _CMPISubCond CMPISubCond;
typedef struct _CMPIPredicate CMPIPredicate;
typedef struct _CMPIEnumeration CMPIEnumeration;
typedef struct _CMPIArray CMPIArray;
typedef struct _CMPIString CMPIString;
typedef struct _CMPIResult CMPIResult;
typedef struct _CMPIContext CMPIContext;
typedef struct _CMPIDateTime CMPIDateTime;
typedef struct _CMPIError CMPIError;

/* Function tables are named apart from the objects they serve, so both can be mentioned before
   either layout is known. */
typedef struct _CMPIBrokerFT CMPIBrokerFT;
typedef struct _CMPIBrokerEncFT CMPIBrokerEncFT;
typedef struct _CMPIBrokerExtFT CMPIBrokerExtFT;
typedef struct _CMPIBrokerMemFT CMPIBrokerMemFT;
typedef struct _CMPIInstanceFT CMPIInstanceFT;
typedef struct _CMPIObjectPathFT CMPIObjectPathFT;
typedef struct _CMPIArgsFT CMPIArgsFT;
typedef struct _CMPISelectExpFT CMPISelectExpFT;
typedef struct _CMPISelectCondFT CMPISelectCondFT;
typedef struct _CMPISubCondFT CMPISubCondFT;
typedef struct _CMPIPredicateFT CMPIPredicateFT;
typedef struct _CMPIEnumerationFT CMPIEnumerationFT;
typedef struct _CMPIArrayFT CMPIArrayFT;
typedef struct _CMPIStringFT CMPIStringFT;
typedef struct _CMPIResultFT CMPIResultFT;
typedef struct _CMPIContextFT CMPIContextFT;
typedef struct _CMPIDateTimeFT CMPIDateTimeFT;
typedef struct _CMPIErrorFT CMPIErrorFT;

/* Memory-management state returned by mark() and handed back to release(). */
typedef void CMPIGcStat;

/* Handle of an open message file; only the broker looks inside. */
typedef struct _CMPIMsgFileHandle *CMPIMsgFileHandle;

/* ---- Scalar types ------------------------------------------------------ */

typedef unsigned int CMPICount;

/* One byte wide, so an int is cut to its low 8 bits when stored: 256 becomes 0 and reads as false.
   Store the result of a comparison or CMPI_true, not an arbitrary nonzero number. */
typedef unsigned char CMPIBoolean;
/* The same C type as CMPIUint16, just as CMPIBoolean is the same as CMPIUint8. The compiler cannot
   tell them apart, in C++ overloads for example; only the type code carried with a value does. */
typedef unsigned short CMPIChar16;
typedef unsigned char CMPIUint8;
typedef unsigned short CMPIUint16;
typedef unsigned int CMPIUint32;
/* Uses long long because long is 32 bits on some 64-bit platforms and 64 bits on others. */
typedef unsigned long long CMPIUint64;
/* The explicit signed matters: whether plain char is signed depends on the platform. */
typedef signed char CMPISint8;
typedef short CMPISint16;
typedef signed int CMPISint32;
typedef long long CMPISint64;
typedef float CMPIReal32;
typedef double CMPIReal64;

#define CMPI_true  1
#define CMPI_false 0

/* Pointer with a length, for CMPI_ptr values. */
typedef struct _CMPIValuePtr {
    /* The bytes may include zeros, so their extent comes from length and not from a terminator. */
    void *ptr;
    CMPICount length;
} CMPIValuePtr;

/* ---- Values and data --------------------------------------------------- */

typedef union _CMPIValue {
    /* All members share the same storage and nothing in the union records which one was written;
       the type code beside it, as in CMPIData, has to say so. Being first, this member is the one
       a plain brace initialiser such as {0} sets. */
    CMPIUint64 uint64;
    CMPIUint32 uint32;
    CMPIUint16 uint16;
    CMPIUint8 uint8;
    CMPISint64 sint64;
    CMPISint32 sint32;
    CMPISint16 sint16;
    CMPISint8 sint8;
    CMPIReal64 real64;
    CMPIReal32 real32;
    CMPIBoolean boolean;
    CMPIChar16 char16;

    CMPIInstance *inst;
    CMPIObjectPath *ref;
    CMPIArgs *args;
    CMPISelectExp *filter;
    /* Capitalised because enum is a reserved word. */
    CMPIEnumeration *Enum;
    CMPIArray *array;
    CMPIString *string;
    /* A bare character pointer, unlike the encapsulated object in string. Code that mixes up
       CMPI_chars and CMPI_string would treat text as an object or the reverse. */
    char *chars;
    CMPIDateTime *dateTime;
    /* With 8-byte pointers and natural alignment this is the largest member: 8 bytes of pointer, 4
       of length and 4 of padding make the union 16 bytes. */
    CMPIValuePtr dataPtr;

    /* Alternative names of the integer and real members. */
    CMPISint8 Byte;
    CMPISint16 Short;
    CMPISint32 Int;
    CMPISint64 Long;
    CMPIReal32 Float;
    CMPIReal64 Double;
} CMPIValue;

/* ---- Type codes --------------------------------------------------------
 * The low bits group the type families: booleans and char16 (bit 1),
 * reals (bits 2-3), unsigned and signed integers (bits 4-7), encapsulated
 * objects (bits 8-12); bit 13 marks an array of the element type.
 */
typedef unsigned short CMPIType;

#define CMPI_null         0

/* A family code has the same number as the first type of its family, here CMPI_boolean. Use it as
   a mask: CMPI_char16 is 3, and 3 & 2 is nonzero, while 3 == 2 fails. */
#define CMPI_SIMPLE       (2)
#define CMPI_boolean      (2 + 0)
#define CMPI_char16       (2 + 1)

/* The shift moves the family clear of the simple types: CMPI_real32 is 8 and CMPI_real64 is 12,
   and both keep bit 3 set. */
#define CMPI_REAL         ((2) << 2)
#define CMPI_real32       ((2 + 0) << 2)
#define CMPI_real64       ((2 + 1) << 2)

/* Bit 7 marks any integer and bit 6 a signed one. CMPI_uint16 is 0x90, so masking it with
   CMPI_SINT (0xC0) still leaves 0x80; a test for signed types must compare the masked result with
   CMPI_SINT. The two lowest bits of the group give the width as 8 << n, so n = 2 means 32 bits. */
#define CMPI_UINT         ((8) << 4)
#define CMPI_SINT         ((8 + 4) << 4)
#define CMPI_uint8        ((8 + 0) << 4)
#define CMPI_uint16       ((8 + 1) << 4)
#define CMPI_uint32       ((8 + 2) << 4)
#define CMPI_uint64       ((8 + 3) << 4)
#define CMPI_sint8        ((8 + 4) << 4)
#define CMPI_sint16       ((8 + 5) << 4)
#define CMPI_sint32       ((8 + 6) << 4)
#define CMPI_sint64       ((8 + 7) << 4)
/* Comes to 0xC0, the same number as CMPI_SINT. A nonzero AND with it finds signed and unsigned
   integers alike, whereas comparing the masked result for equality would accept only the signed
   ones. */
#define CMPI_INTEGER      ((CMPI_UINT | CMPI_SINT))

/* Bit 12 marks the family, and the four bits below it are a running number, not flags. CMPI_chars
   (0x1700) contains all bits of CMPI_string (0x1600), so single object types must be compared as
   whole values, never tested with a mask. */
#define CMPI_ENC          ((16) << 8)
#define CMPI_instance     ((16 + 0) << 8)
#define CMPI_ref          ((16 + 1) << 8)
#define CMPI_args         ((16 + 2) << 8)
#define CMPI_class        ((16 + 3) << 8)
#define CMPI_filter       ((16 + 4) << 8)
#define CMPI_enumeration  ((16 + 5) << 8)
#define CMPI_string       ((16 + 6) << 8)
#define CMPI_chars        ((16 + 7) << 8)
#define CMPI_dateTime     ((16 + 8) << 8)
#define CMPI_ptr          ((16 + 9) << 8)
#define CMPI_charsptr     ((16 + 10) << 8)

/* Combines with an element type without disturbing it: CMPI_sint32 is 0xE0 and CMPI_sint32A is
   0x20E0. Clearing this bit gives the element type back. The bit must be checked before a family
   mask is trusted to mean a single value, since family bits survive in array codes. */
#define CMPI_ARRAY        ((1) << 13)
#define CMPI_SIMPLEA      (CMPI_ARRAY | CMPI_SIMPLE)
#define CMPI_booleanA     (CMPI_ARRAY | CMPI_boolean)
#define CMPI_char16A      (CMPI_ARRAY | CMPI_char16)

#define CMPI_REALA        (CMPI_ARRAY | CMPI_REAL)
#define CMPI_real32A      (CMPI_ARRAY | CMPI_real32)
#define CMPI_real64A      (CMPI_ARRAY | CMPI_real64)

#define CMPI_UINTA        (CMPI_ARRAY | CMPI_UINT)
#define CMPI_uint8A       (CMPI_ARRAY | CMPI_uint8)
#define CMPI_uint16A      (CMPI_ARRAY | CMPI_uint16)
#define CMPI_uint32A      (CMPI_ARRAY | CMPI_uint32)
#define CMPI_uint64A      (CMPI_ARRAY | CMPI_uint64)
#define CMPI_SINTA        (CMPI_ARRAY | CMPI_SINT)
#define CMPI_sint8A       (CMPI_ARRAY | CMPI_sint8)
#define CMPI_sint16A      (CMPI_ARRAY | CMPI_sint16)
#define CMPI_sint32A      (CMPI_ARRAY | CMPI_sint32)
#define CMPI_sint64A      (CMPI_ARRAY | CMPI_sint64)
#define CMPI_INTEGERA     (CMPI_ARRAY | CMPI_INTEGER)

/* Not every object type has an array code: args, class, filter, enumeration and ptr have none
   here. */
#define CMPI_ENCA         (CMPI_ARRAY | CMPI_ENC)
#define CMPI_stringA      (CMPI_ARRAY | CMPI_string)
#define CMPI_charsA       (CMPI_ARRAY | CMPI_chars)
#define CMPI_dateTimeA    (CMPI_ARRAY | CMPI_dateTime)
#define CMPI_instanceA    (CMPI_ARRAY | CMPI_instance)
#define CMPI_refA         (CMPI_ARRAY | CMPI_ref)
#define CMPI_charsptrA    (CMPI_ARRAY | CMPI_charsptr)

/* Types of key values that the broker hands over unparsed. */
#define CMPI_keyInteger      (CMPI_sint64)
/* Key types are plain aliases, so a switch cannot have a case for both CMPI_keyString and
   CMPI_string. */
#define CMPI_keyString       (CMPI_string)
#define CMPI_keyBoolean      (CMPI_boolean)
#define CMPI_keyRef          (CMPI_ref)

/* Types of strings whose contents still have to be interpreted. */
#define CMPI_charString      (CMPI_string)
/* Scalar codes use bits 0-7 and object codes bits 8-12, so both halves stay readable: 0x1600 |
   0xF0 is 0x16F0, a string holding a signed integer. The integer mask therefore matches this code
   too; look at CMPI_ENC first, or the string pointer would be read as a number. */
#define CMPI_integerString   (CMPI_string | CMPI_sint64)
#define CMPI_realString      (CMPI_string | CMPI_real64)
/* Sets the integer and the real bits together, giving 0x16FC, for text that may be either kind of
   number. */
#define CMPI_numericString   (CMPI_string | CMPI_sint64 | CMPI_real64)
#define CMPI_booleanString   (CMPI_string | CMPI_boolean)
#define CMPI_dateTimeString  (CMPI_string | CMPI_dateTime)
#define CMPI_classNameString (CMPI_string | CMPI_chars)
#define CMPI_nameString      (CMPI_string | ((16 + 10) << 8))

/* Alternative names of the integer and real types. */
#define CMPI_Byte    CMPI_sint8
#define CMPI_Short   CMPI_sint16
#define CMPI_Int     CMPI_sint32
#define CMPI_Long    CMPI_sint64
#define CMPI_Float   CMPI_real32
#define CMPI_Double  CMPI_real64

#define CMPI_ByteA   CMPI_sint8A
#define CMPI_ShortA  CMPI_sint16A
#define CMPI_IntA    CMPI_sint32A
#define CMPI_LongA   CMPI_sint64A
#define CMPI_FloatA  CMPI_real32A
#define CMPI_DoubleA CMPI_real64A

/* ---- Value states ------------------------------------------------------ */

typedef unsigned short CMPIValueState;

/* Has no bit of its own, so test for it by comparing the state with 0, not by masking. */
#define CMPI_goodValue (0)
/* States are separate bits in the high byte and can be combined: a key without a value is 0x0100 |
   0x0200, or 0x0300. Test single states with a mask, because an equality test misses such
   combinations. */
#define CMPI_nullValue (1 << 8)
#define CMPI_keyValue  (2 << 8)
#define CMPI_notFound  (4 << 8)
/* Occupies the top bit of the 16-bit state. It fits because CMPIValueState is unsigned; a copy in
   a signed short would turn negative. */
#define CMPI_badValue  (0x80 << 8)

/* Check state before value, since a null or missing entry has no meaningful content, then let type
   choose the union member. With 8-byte pointers and natural alignment, type and state take 4
   bytes, 4 bytes of padding follow, and the 16-byte value starts at offset 8, 24 bytes in all. */
typedef struct _CMPIData {
    CMPIType type;
    CMPIValueState state;
    CMPIValue value;
} CMPIData;

/* Reads a property by name for the select-expression evaluators. */
typedef CMPIData CMPIAccessor(const char *name, void *parm);

/* ---- Invocation flags and context entries ------------------------------ */

typedef unsigned int CMPIFlags;

/* Single bits to be ORed together: local-only with qualifiers is 1 | 4, or 5. */
#define CMPI_FLAG_LocalOnly          1
#define CMPI_FLAG_DeepInheritance    2
#define CMPI_FLAG_IncludeQualifiers  4
#define CMPI_FLAG_IncludeClassOrigin 8

/* Entry names have to be compared by content. Equal literals in the broker and in a provider
   library may have different addresses. */
#define CMPIInitNameSpace   "CMPIInitNameSpace"
#define CMPIInvocationFlags "CMPIInvocationFlags"
#define CMPIPrincipal       "CMPIPrincipal"
#define CMPIRole            "CMPIRole"
#define CMPIAcceptLanguage  "CMPIAcceptLanguage"
#define CMPIContentLanguage "CMPIContentLanguage"

/* ---- Broker capabilities ----------------------------------------------- */

#define CMPI_MB_BasicRead              0x00000001
/* Higher capabilities contain the bits of those they build on: writing (3) includes reading (1),
   and association traversal (9) is bit 3 plus reading. Compare the masked result with the whole
   constant, because a read-only value of 1 masked with 9 is also nonzero. */
#define CMPI_MB_BasicWrite             0x00000003
#define CMPI_MB_InstanceManipulation   0x00000007
#define CMPI_MB_AssociationTraversal   0x00000009
#define CMPI_MB_QueryExecution         0x00000011
#define CMPI_MB_QueryNormalization     0x00000031
#define CMPI_MB_Indications            0x00000081
#define CMPI_MB_BasicQualifierSupport  0x00000047
#define CMPI_MB_OSEncapsulationSupport 0x00000100

/* Nested levels 1, 3 and 7, each including the one before. */
#define CMPI_MB_Class_0 CMPI_MB_BasicRead
#define CMPI_MB_Class_1 CMPI_MB_BasicWrite
#define CMPI_MB_Class_2 CMPI_MB_InstanceManipulation

#define CMPI_MB_Supports_PropertyMI         0x00000100
#define CMPI_MB_Supports_IndicationMI       0x00000200
#define CMPI_MB_Supports_IndicationPolling  0x00000400
#define CMPI_MB_Supports_QueryNormalization 0x00000800
#define CMPI_MB_Supports_Qualifier          0x00001000
/* Includes the bit of CMPI_MB_Supports_Qualifier, so schema support implies qualifier support and
   needs a test of both bits. */
#define CMPI_MB_Supports_Schema             0x00003000
#define CMPI_MB_Supports_MemEnhancements    0x00004000
#define CMPI_MB_Supports_Extended_Error     0x00008000

/* ---- Return codes and status ------------------------------------------- */

typedef enum _CMPIrc {
    /* Zero is success, so a zeroed CMPIStatus reads as OK with no message. */
    CMPI_RC_OK = 0,
    CMPI_RC_ERR_FAILED = 1,
    CMPI_RC_ERR_ACCESS_DENIED = 2,
    CMPI_RC_ERR_INVALID_NAMESPACE = 3,
    CMPI_RC_ERR_INVALID_PARAMETER = 4,
    CMPI_RC_ERR_INVALID_CLASS = 5,
    CMPI_RC_ERR_NOT_FOUND = 6,
    CMPI_RC_ERR_NOT_SUPPORTED = 7,
    CMPI_RC_ERR_CLASS_HAS_CHILDREN = 8,
    CMPI_RC_ERR_CLASS_HAS_INSTANCES = 9,
    CMPI_RC_ERR_INVALID_SUPERCLASS = 10,
    CMPI_RC_ERR_ALREADY_EXISTS = 11,
    CMPI_RC_ERR_NO_SUCH_PROPERTY = 12,
    CMPI_RC_ERR_TYPE_MISMATCH = 13,
    CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED = 14,
    CMPI_RC_ERR_INVALID_QUERY = 15,
    CMPI_RC_ERR_METHOD_NOT_AVAILABLE = 16,
    CMPI_RC_ERR_METHOD_NOT_FOUND = 17,
    /* Not every nonzero code is a failure: this one reports the end of a sequence, and the two
       unload codes below answer a question about keeping a library loaded. */
    CMPI_RC_NO_MORE_ELEMENTS = 18,
    CMPI_RC_DO_NOT_UNLOAD = 50,
    CMPI_RC_NEVER_UNLOAD = 51,
    CMPI_RC_ERR_INVALID_HANDLE = 60,
    CMPI_RC_ERR_INVALID_DATA_TYPE = 61,
    CMPI_RC_ERROR_SYSTEM = 100,
    CMPI_RC_ERROR = 200
} CMPIrc;

/* The outcome is in rc alone; msg only adds text and is an encapsulated string, not a char
   pointer. */
typedef struct _CMPIStatus {
    CMPIrc rc;
    CMPIString *msg;
} CMPIStatus;

/* ---- Query conditions -------------------------------------------------- */

typedef enum _CMPISelectCondType {
    CMPI_COND_DOC = 0,
    CMPI_COND_COD = 1
} CMPISelectCondType;

/* Numbering starts at 1, so a zeroed field holds no valid operator. Up to 12, each odd number and
   its successor are opposites: LessThan (3) pairs with GreaterThanOrEquals (4), and GreaterThan
   (5) with LessThanOrEquals (6). And and Or do not follow that pattern. */
typedef enum _CMPIPredOp {
    CMPI_PredOp_Equals = 1,
    CMPI_PredOp_NotEquals = 2,
    CMPI_PredOp_LessThan = 3,
    CMPI_PredOp_GreaterThanOrEquals = 4,
    CMPI_PredOp_GreaterThan = 5,
    CMPI_PredOp_LessThanOrEquals = 6,
    CMPI_PredOp_Isa = 7,
    CMPI_PredOp_NotIsa = 8,
    CMPI_PredOp_Like = 9,
    CMPI_PredOp_NotLike = 10,
    CMPI_PredOp_Not_Null = 11,
    CMPI_PredOp_Null = 12,
    CMPI_PredOp_And = 13,
    CMPI_PredOp_Or = 14
} CMPIPredOp;

/* ---- Logging and tracing ----------------------------------------------- */

typedef enum _CMPISeverity {
    /* The numbers do not rise or fall with gravity: INFO (2) lies between ERROR (1) and WARNING
       (3). Filtering by a numeric range would therefore keep or drop the wrong messages; compare
       for single values. */
    CMPI_SEV_ERROR = 1,
    CMPI_SEV_INFO = 2,
    CMPI_SEV_WARNING = 3,
    CMPI_DEV_DEBUG = 4
} CMPISeverity;

/* A separate scale from CMPISeverity. C converts silently between the two, and CMPI_SEV_WARNING
   (3) would arrive as CMPI_LEV_VERBOSE. */
typedef enum _CMPILevel {
    CMPI_LEV_INFO = 1,
    CMPI_LEV_WARNING = 2,
    CMPI_LEV_VERBOSE = 3
} CMPILevel;

/* ---- Extended errors --------------------------------------------------- */

typedef enum _CMPIErrorType {
    /* Zero means unknown in all four extended-error enumerations, so a zeroed field claims
       nothing. */
    UnknownErrorType = 0,
    OtherErrorType = 1,
    CommunicationsError = 2,
    QualityOfServiceError = 3,
    SoftwareError = 4,
    HardwareError = 5,
    EnvironmentalError = 6,
    SecurityError = 7,
    Oversubscription_Error = 8,
    UnavailableResourceError = 9,
    UnsupportedOperationError = 10
} CMPIErrorType;

/* The value 1 is not used, so do not index a table of four or five names directly with these
   numbers. */
typedef enum _CMPIErrorSeverity {
    ErrorSevUnknown = 0,
    ErrorSevLow = 2,
    ErrorSevMedium = 3,
    ErrorSevHigh = 4,
    ErrorSevFatal = 5
} CMPIErrorSeverity;

/* C enumerators share one scope with other ordinary identifiers, so short names such as Timeout,
   Smoke and Congestion are taken in every source that includes this header. The numbers run from 0
   to 130 without gaps; an insertion in the middle would change what already built libraries mean
   by them. */
typedef enum _CMPIErrorProbableCause {
    ErrorProbCauseUnknown = 0,
    ErrorProbCauseOther = 1,
    Adapter_Card_Error = 2,
    Application_Subsystem_Failure = 3,
    Bandwidth_Reduced = 4,
    Connection_Establishment_Error = 5,
    Communications_Protocol_Error = 6,
    Communications_Subsystem_Failure = 7,
    Configuration_Customization_Error = 8,
    Congestion = 9,
    Corrupt_Data = 10,
    CPU_Cycles_Limit_Exceeded = 11,
    Dataset_Modem_Error = 12,
    Degraded_Signal = 13,
    STE_DCE_Interface_Error = 14,
    Enclosure_Door_Open = 15,
    Equipment_Malfunction = 16,
    Excessive_Vibration = 17,
    File_Format_Error = 18,
    Fire_Detected = 19,
    Flood_Detected = 20,
    Framing_Error = 21,
    HVAC_Problem = 22,
    Humidity_Unacceptable = 23,
    IO_Device_Error = 24,
    Input_Device_Error = 25,
    LAN_Error = 26,
    Non_Toxic_Leak_Detected = 27,
    Local_Node_Transmission_Error = 28,
    Loss_of_Frame = 29,
    Loss_of_Signal = 30,
    Material_Supply_Exhausted = 31,
    Multiplexer_Problem = 32,
    Out_of_Memory = 33,
    Output_Device_Error = 34,
    Performance_Degraded = 35,
    Power_Problem = 36,
    Pressure_Unacceptable = 37,
    Processor_Problem = 38,
    Pump_Failure = 39,
    Queue_Size_Exceeded = 40,
    Receive_Failure = 41,
    Receiver_Failure = 42,
    Remote_Node_Transmission_Error = 43,
    Resource_at_or_Nearing_Capacity = 44,
    Response_Time_Excessive = 45,
    Retransmission_Rate_Excessive = 46,
    Software_Error = 47,
    Software_Program_Abnormally_Terminated = 48,
    Software_Program_Error = 49,
    Storage_Capacity_Problem = 50,
    Temperature_Unacceptable = 51,
    Threshold_Crossed = 52,
    Timing_Problem = 53,
    Toxic_Leak_Detected = 54,
    Transmit_Failure = 55,
    Transmitter_Failure = 56,
    Underlying_Resource_Unavailable = 57,
    Version_Mismatch = 58,
    Previous_Alert_Cleared = 59,
    Login_Attempts_Failed = 60,
    Software_Virus_Detected = 61,
    Hardware_Security_Breached = 62,
    Denial_of_Service_Detected = 63,
    Security_Credential_Mismatch = 64,
    Unauthorized_Access = 65,
    Alarm_Received = 66,
    Loss_of_Pointer = 67,
    Payload_Mismatch = 68,
    Transmission_Error = 69,
    Excessive_Error_Rate = 70,
    Trace_Problem = 71,
    Element_Unavailable = 72,
    Element_Missing = 73,
    Loss_of_Multi_Frame = 74,
    Broadcast_Channel_Failure = 75,
    Invalid_Message_Received = 76,
    Routing_Failure = 77,
    Backplane_Failure = 78,
    Identifier_Duplication = 79,
    Protection_Path_Failure = 80,
    Sync_Loss_or_Mismatch = 81,
    Terminal_Problem = 82,
    Real_Time_Clock_Failure = 83,
    Antenna_Failure = 84,
    Battery_Charging_Failure = 85,
    Disk_Failure = 86,
    Frequency_Hopping_Failure = 87,
    Loss_of_Redundancy = 88,
    Power_Supply_Failure = 89,
    Signal_Quality_Problem = 90,
    Battery_Discharging = 91,
    Battery_Failure = 92,
    Commercial_Power_Problem = 93,
    Fan_Failure = 94,
    Engine_Failure = 95,
    Sensor_Failure = 96,
    Fuse_Failure = 97,
    Generator_Failure = 98,
    Low_Battery = 99,
    Low_Fuel = 100,
    Low_Water = 101,
    Explosive_Gas = 102,
    High_Winds = 103,
    Ice_Buildup = 104,
    Smoke = 105,
    Memory_Mismatch = 106,
    Out_of_CPU_Cycles = 107,
    Software_Environment_Problem = 108,
    Software_Download_Failure = 109,
    Element_Reinitialized = 110,
    Timeout = 111,
    Logging_Problems = 112,
    Leak_Detected = 113,
    Protection_Mechanism_Failure = 114,
    Protecting_Resource_Failure = 115,
    Database_Inconsistency = 116,
    Authentication_Failure = 117,
    Breach_of_Confidentiality = 118,
    Cable_Tamper = 119,
    Delayed_Information = 120,
    Duplicate_Information = 121,
    Information_Missing = 122,
    Information_Modification = 123,
    Information_Out_of_Sequence = 124,
    Key_Expired = 125,
    Non_Repudiation_Failure = 126,
    Out_of_Hours_Activity = 127,
    Out_of_Service = 128,
    Procedural_Error = 129,
    Unexpected_Information = 130
} CMPIErrorProbableCause;

typedef enum _CMPIErrorSrcFormat {
    CMPIErrSrcUnknown = 0,
    CMPIErrSrcOther = 1,
    CIMObjectHandle = 2
} CMPIErrorSrcFormat;

#ifdef __cplusplus
}
#endif

#endif /* CMPIDT_H */
