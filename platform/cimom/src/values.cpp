// Owned values and their text forms: object paths, MOF-like instances,
// typed command arguments and CIM datetimes.
#include "internal.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace kalix::cimom {

using detail::sameName;

// Builds tagged values and converts them, together with object paths, instances and datetimes, to
// text and back. The make functions set a type tag, a null flag and the storage member that
// belongs to the tag; readers and printers switch on the same tag, so both sides have to agree.
// Printing recurses from an instance through its property values into nested instances and paths.
// In the other direction parseTypedArgument picks the type, parseScalar reads one value, and
// parsePath runs a PathParser whose position and error text are shared by its methods. Property
// and key names compare without regard to case.
Value Value::ofString(const std::string &s) {
    Value v;
    v.type = CMPI_string;
    v.null = false;
    v.str = s;
    return v;
}
Value Value::ofBool(bool b) {
    Value v;
    v.type = CMPI_boolean;
    v.null = false;
    v.scalar.boolean = b ? 1 : 0;
    return v;
}
// Stores x in the member that matches the type, because asUint later reads that same member. The
// cast cuts off high bits without notice, so 300 stored as uint8 becomes 44; callers check the
// range first, as parseScalar does.
Value Value::ofUint(CMPIType type, CMPIUint64 x) {
    Value v;
    v.type = type;
    v.null = false;
    switch (type) {
    case CMPI_uint8: v.scalar.uint8 = static_cast<CMPIUint8>(x); break;
    case CMPI_uint16: v.scalar.uint16 = static_cast<CMPIUint16>(x); break;
    case CMPI_char16: v.scalar.char16 = static_cast<CMPIChar16>(x); break;
    case CMPI_uint32: v.scalar.uint32 = static_cast<CMPIUint32>(x); break;
    // Besides uint64, any type not listed above lands here, so the tag passed in should be an
    // unsigned integer or char16.
    default: v.scalar.uint64 = x; break;
    }
    return v;
}
// Signed counterpart of ofUint with the same silent narrowing: 200 stored as sint8 would read back
// as -56.
Value Value::ofSint(CMPIType type, CMPISint64 x) {
    Value v;
    v.type = type;
    v.null = false;
    switch (type) {
    case CMPI_sint8: v.scalar.sint8 = static_cast<CMPISint8>(x); break;
    case CMPI_sint16: v.scalar.sint16 = static_cast<CMPISint16>(x); break;
    case CMPI_sint32: v.scalar.sint32 = static_cast<CMPISint32>(x); break;
    default: v.scalar.sint64 = x; break;
    }
    return v;
}
Value Value::ofReal(CMPIType type, double x) {
    Value v;
    v.type = type;
    v.null = false;
    // The two widths are separate members, and asReal chooses between them by the tag.
    if (type == CMPI_real32)
        v.scalar.real32 = static_cast<CMPIReal32>(x);
    else
        v.scalar.real64 = x;
    return v;
}
Value Value::ofRef(const PathData &p) {
    Value v;
    v.type = CMPI_ref;
    v.null = false;
    // decltype ties this line to whatever holder the field has, so the holder type can change in
    // the class without an edit here.
    v.ref = decltype(v.ref)::make(p);
    return v;
}
Value Value::ofInstance(const InstanceData &i) {
    Value v;
    v.type = CMPI_instance;
    v.null = false;
    v.inst = decltype(v.inst)::make(i);
    return v;
}
Value Value::ofDateTime(DateTimeValue d) {
    Value v;
    v.type = CMPI_dateTime;
    v.null = false;
    v.setDateTime(d);
    return v;
}
// A null value still carries its type, which lets an argument such as NAME=TYPE and the JSON
// output state the type of a missing value.
Value Value::nullOf(CMPIType type) {
    Value v;
    v.type = type;
    v.null = true;
    return v;
}

// Reads the value as unsigned whatever numeric type it holds. The null flag is not consulted, so
// callers test it first; types without a number, such as strings, give 0.
CMPIUint64 Value::asUint() const {
    switch (type) {
    case CMPI_boolean: return scalar.boolean ? 1 : 0;
    case CMPI_uint8: return scalar.uint8;
    case CMPI_uint16: return scalar.uint16;
    case CMPI_char16: return scalar.char16;
    case CMPI_uint32: return scalar.uint32;
    case CMPI_uint64: return scalar.uint64;
    // Negative numbers wrap modulo 2^64 in the cast: a sint8 of -1 becomes 18446744073709551615.
    case CMPI_sint8: case CMPI_sint16: case CMPI_sint32: case CMPI_sint64:
        return static_cast<CMPIUint64>(asSint());
    case CMPI_real32: case CMPI_real64: return static_cast<CMPIUint64>(asReal());
    default: return 0;
    }
}
// Handles the signed types itself, truncates reals toward zero (-2.7 gives -2) and leaves the rest
// to asUint.
CMPISint64 Value::asSint() const {
    switch (type) {
    case CMPI_sint8: return scalar.sint8;
    case CMPI_sint16: return scalar.sint16;
    case CMPI_sint32: return scalar.sint32;
    case CMPI_sint64: return scalar.sint64;
    case CMPI_real32: case CMPI_real64: return static_cast<CMPISint64>(asReal());
    // The mutual calls end because asUint sends only signed and real types back here or to asReal,
    // and those are handled in the cases above. A new numeric type needs a case in one of these
    // functions before it may be forwarded.
    default: return static_cast<CMPISint64>(asUint());
    }
}
// Integers go through the 64-bit readers; beyond 2^53 a double cannot hold each integer exactly,
// so large counters may be rounded.
double Value::asReal() const {
    switch (type) {
    case CMPI_real32: return scalar.real32;
    case CMPI_real64: return scalar.real64;
    case CMPI_sint8: case CMPI_sint16: case CMPI_sint32: case CMPI_sint64:
        return static_cast<double>(asSint());
    default: return static_cast<double>(asUint());
    }
}

// Plain text of one element with strings left unquoted. The quoting printers, keyText and
// mofValue, treat the types that need quotes themselves and fall back to this function for the
// others.
static std::string scalarText(const Value &v) {
    if (v.null) return "NULL";
    char buf[64];
    switch (v.type) {
    case CMPI_boolean: return v.scalar.boolean ? "TRUE" : "FALSE";
    case CMPI_string: return v.str;
    case CMPI_ref: return v.ref ? v.ref->toString() : "NULL";
    case CMPI_instance: return v.inst ? v.inst->toMof() : "NULL";
    case CMPI_dateTime: return dateTimeString(v.dt());
    case CMPI_real32:
    case CMPI_real64:
        // Seventeen significant digits are enough to read the same double back, at the price of
        // text such as 0.10000000000000001 for 0.1.
        std::snprintf(buf, sizeof buf, "%.17g", v.asReal());
        return buf;
    case CMPI_sint8: case CMPI_sint16: case CMPI_sint32: case CMPI_sint64:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.asSint()));
        return buf;
    default:
        // Covers the unsigned types, and also char16, which appears here as its code number and
        // not as a character.
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v.asUint()));
        return buf;
    }
}

// Joins array elements with commas. An empty array gives an empty string while a null array gives
// NULL, so the two stay distinguishable.
std::string Value::text() const {
    if (!isArray()) return scalarText(*this);
    if (null) return "NULL";
    std::string out;
    for (size_t i = 0; i < elems.size(); ++i) {
        if (i) out += ",";
        out += scalarText(elems[i]);
    }
    return out;
}

// Linear search that ignores case and returns the first match, or nullptr. The pointer refers into
// the vector, so it is good only until the vector grows.
static Property *findProp(std::vector<Property> &v, const std::string &name) {
    for (auto &p : v)
        if (sameName(p.name, name)) return &p;
    return nullptr;
}

// A nullptr result means the key is absent; a key that is present but null yields a pointer to a
// Value whose null flag is set. The pointer may dangle after a later setKey adds a key.
const Value *PathData::key(const std::string &name) const {
    for (auto &k : keys)
        if (sameName(k.name, name)) return &k.value;
    return nullptr;
}
// Replaces in place when the name exists in any letter case, keeping the first spelling and
// position; otherwise appends. Names thus stay unique and keys keep their order of arrival, which
// is the order toString prints.
void PathData::setKey(const std::string &name, const Value &v) {
    if (Property *p = findProp(keys, name))
        p->value = v;
    else
        keys.push_back({name, v});
}
const Value *InstanceData::property(const std::string &name) const {
    for (auto &k : properties)
        if (sameName(k.name, name)) return &k.value;
    return nullptr;
}
// Follows the replace-or-append rule of setKey. Callers that fill an instance in several passes
// rely on it: the last value set for a name wins.
void InstanceData::setProperty(const std::string &name, const Value &v) {
    if (Property *p = findProp(properties, name))
        p->value = v;
    else
        properties.push_back({name, v});
}
// Overload for values the caller gives up, so that embedded instances and arrays can be moved
// instead of copied.
void InstanceData::setProperty(const std::string &name, Value &&v) {
    if (Property *p = findProp(properties, name))
        p->value = std::move(v);
    else
        properties.push_back({name, std::move(v)});
}

// Wraps text in double quotes and puts a backslash before each quote and backslash, the two
// characters PathParser::quotedString needs escaped. The text a"b becomes "a\"b".
static std::string quoted(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Key values: strings quoted, numbers bare, references as the plain nested
// path (providers re-quote the two references of an association themselves).
static std::string keyText(const Value &v) {
    if (v.null) return "NULL";
    switch (v.type) {
    case CMPI_string: return quoted(v.str);
    case CMPI_dateTime: return quoted(dateTimeString(v.dt()));
    case CMPI_char16: return quoted(std::string(1, static_cast<char>(v.scalar.char16)));
    // The nested path keeps its own quotes and gets no second layer, the plain form that
    // PathParser::keys reads through pathStartsAt.
    case CMPI_ref: return v.ref ? v.ref->toString() : "NULL";
    // Booleans come out as TRUE or FALSE here, unlike the lower case of mofValue; the path parser
    // accepts either case.
    default: return scalarText(v);
    }
}

// Writes //host/namespace:Class.k1=v1,k2=v2 and leaves out the host or namespace when it is empty.
// With namespace root/kalix, class KALIX_A and a string key Name of x the result is
// root/kalix:KALIX_A.Name="x".
std::string PathData::toString() const {
    std::string out;
    if (!host.empty()) out += "//" + host + "/";
    if (!nameSpace.empty()) out += nameSpace + ":";
    out += className;
    for (size_t i = 0; i < keys.size(); ++i) {
        // The dot introduces the first key and commas separate the later ones, so a path without
        // keys ends at the class name.
        out += i ? "," : ".";
        out += keys[i].name + "=" + keyText(keys[i].value);
    }
    return out;
}

// Text of a value as it stands to the right of a property's equals sign. The indent matters only
// for embedded instances, which spread over several lines; arrays pass it on unchanged.
std::string mofValue(const Value &v, int indent) {
    if (v.null) return "NULL";
    if (v.isArray()) {
        std::string out = "{";
        for (size_t i = 0; i < v.elems.size(); ++i) {
            if (i) out += ", ";
            out += mofValue(v.elems[i], indent);
        }
        return out + "}";
    }
    switch (v.type) {
    case CMPI_string: return quoted(v.str);
    case CMPI_dateTime: return quoted(dateTimeString(v.dt()));
    // A reference is quoted here, unlike in keyText, so quotes inside the path gain a backslash:
    // "root/kalix:KALIX_A.Name=\"x\"".
    case CMPI_ref: return v.ref ? quoted(v.ref->toString()) : "NULL";
    case CMPI_instance: return v.inst ? v.inst->toMof(indent) : "NULL";
    case CMPI_char16: return quoted(std::string(1, static_cast<char>(v.scalar.char16)));
    case CMPI_boolean: return v.scalar.boolean ? "true" : "false";
    default: return scalarText(v);
    }
}

// The first line is not indented because an embedded instance continues the line of its property.
// Properties stand four columns deeper than the closing brace: at indent 4 they start in column 8
// and the brace in column 4, counted from 0.
std::string InstanceData::toMof(int indent) const {
    std::string pad(static_cast<size_t>(indent), ' ');
    std::string out = "instance of " + path.className + " {\n";
    for (auto &p : properties)
        out += pad + "    " + p.name + " = " + mofValue(p.value, indent + 4) + ";\n";
    out += pad + "}";
    // Only the outermost instance ends itself with a semicolon. An embedded one gets it from the
    // property line that contains it, and a second one would break the syntax.
    if (indent == 0) out += ";";
    return out;
}

// --- type names -----------------------------------------------------------

namespace {
struct TypeName {
    const char *name;
    CMPIType type;
};
// Shared by typeFromName and typeName, so a row added here is understood in both directions. Array
// forms have no rows; they are the element type with the CMPI_ARRAY bit set.
const TypeName kTypes[] = {
    {"string", CMPI_string},   {"boolean", CMPI_boolean}, {"char16", CMPI_char16},
    {"uint8", CMPI_uint8},     {"uint16", CMPI_uint16},   {"uint32", CMPI_uint32},
    {"uint64", CMPI_uint64},   {"sint8", CMPI_sint8},     {"sint16", CMPI_sint16},
    {"sint32", CMPI_sint32},   {"sint64", CMPI_sint64},   {"real32", CMPI_real32},
    {"real64", CMPI_real64},   {"datetime", CMPI_dateTime}, {"ref", CMPI_ref},
    {"instance", CMPI_instance},
};
}  // namespace

// Turns a name into a type tag without regard to case, or nullopt when unknown. For example
// uint16[] loses its last two characters, matches uint16 and returns CMPI_uint16 with the array
// bit added.
std::optional<CMPIType> typeFromName(const std::string &name) {
    std::string base = name;
    bool array = false;
    // Requiring more than two characters leaves a bare [] unstripped, so it matches no row and is
    // refused.
    if (base.size() > 2 && base.compare(base.size() - 2, 2, "[]") == 0) {
        array = true;
        base.resize(base.size() - 2);
    }
    for (auto &t : kTypes)
        if (strcasecmp(t.name, base.c_str()) == 0)
            return static_cast<CMPIType>(t.type | (array ? CMPI_ARRAY : 0));
    return std::nullopt;
}

// Never fails, since it also serves error messages and JSON output: a type without a name comes
// back as type followed by its number.
std::string typeName(CMPIType type) {
    CMPIType base = static_cast<CMPIType>(type & ~CMPI_ARRAY);
    std::string suffix = (type & CMPI_ARRAY) ? "[]" : "";
    // CMPI_chars has no row in the table, so it is given the name of the string type here.
    if (base == CMPI_chars) return "string" + suffix;
    for (auto &t : kTypes)
        if (t.type == base) return t.name + suffix;
    if (type == CMPI_null) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "type%u", static_cast<unsigned>(type));
    return buf;
}

// --- datetimes ------------------------------------------------------------

std::string dateTimeString(DateTimeValue d) {
    char buf[96];
    // The value counts microseconds: since 1970 in UTC for a point in time, or as a length for an
    // interval.
    CMPIUint64 secs = d.usec / 1000000ULL;
    unsigned long micro = static_cast<unsigned long>(d.usec % 1000000ULL);
    if (d.interval) {
        // An interval of 90061000005 microseconds is 90061 seconds, that is 1 day and 3661 seconds
        // left over, printed as 00000001010101.000005:000. The modulo in the print call keeps the
        // day field at eight digits, because the format has fixed columns.
        unsigned long long days = secs / 86400ULL;
        unsigned rest = static_cast<unsigned>(secs % 86400ULL);
        std::snprintf(buf, sizeof buf, "%08llu%02u%02u%02u.%06lu:000", days % 100000000ULL,
                      rest / 3600, (rest / 60) % 60, rest % 60, micro);
        return buf;
    }
    time_t t = static_cast<time_t>(secs);
    struct tm tmv;
    // The reentrant call fills a local struct instead of the static one shared by gmtime. The text
    // is in UTC, so the offset is always +000 even when the value was parsed with another one.
    gmtime_r(&t, &tmv);
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.%06lu+000", tmv.tm_year + 1900,
                  tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, micro);
    return buf;
}

// Reads exactly n decimal digits from a fixed column and fails on anything else, signs and blanks
// included, which strtoull would let through. There is no overflow check; the callers ask for
// eight digits at most.
static bool digitsAt(const std::string &s, size_t pos, size_t n, unsigned long long &out) {
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// Accepts the two 25-character forms that dateTimeString writes and tells them apart by column 21:
// a colon marks an interval, a plus or minus a point in time.
std::optional<DateTimeValue> parseDateTime(const std::string &s) {
    // The length check comes first because the fixed indexes used below depend on it.
    if (s.size() != 25 || s[14] != '.') return std::nullopt;
    unsigned long long micro, off;
    if (!digitsAt(s, 15, 6, micro) || !digitsAt(s, 22, 3, off)) return std::nullopt;
    if (s[21] == ':') {
        unsigned long long days, h, m, sec;
        if (!digitsAt(s, 0, 8, days) || !digitsAt(s, 8, 2, h) || !digitsAt(s, 10, 2, m) ||
            !digitsAt(s, 12, 2, sec) || h > 23 || m > 59 || sec > 59)
            return std::nullopt;
        // Even the largest interval fits: 99999999 days are about 8.64e18 microseconds, below the
        // 1.8e19 limit of 64 unsigned bits.
        return DateTimeValue{((days * 86400ULL + h * 3600 + m * 60 + sec) * 1000000ULL) + micro,
                             true};
    }
    if (s[21] != '+' && s[21] != '-') return std::nullopt;
    unsigned long long y, mo, d, h, mi, sec;
    // Second 60 is let through for leap seconds, and timegm carries it into the next minute. Years
    // before 1970 are refused because the result is an unsigned count from that year.
    if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 4, 2, mo) || !digitsAt(s, 6, 2, d) ||
        !digitsAt(s, 8, 2, h) || !digitsAt(s, 10, 2, mi) || !digitsAt(s, 12, 2, sec) ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60 || y < 1970)
        return std::nullopt;
    struct tm tmv {};
    tmv.tm_year = static_cast<int>(y) - 1900;
    tmv.tm_mon = static_cast<int>(mo) - 1;
    tmv.tm_mday = static_cast<int>(d);
    tmv.tm_hour = static_cast<int>(h);
    tmv.tm_min = static_cast<int>(mi);
    tmv.tm_sec = static_cast<int>(sec);
    // timegm reads the fields as UTC; mktime would apply the local time zone of the machine. The
    // offset is taken off afterwards.
    long long t = static_cast<long long>(timegm(&tmv));
    // the offset is minutes east of UTC
    long long offs = static_cast<long long>(off) * 60;
    // Local time east of UTC is ahead, so a plus offset is subtracted. For
    // 19700101010000.000000+060, t is 3600 and the offset 3600, which gives 0.
    t += (s[21] == '+') ? -offs : offs;
    // An offset can push early 1970 below zero: midnight of 1 January with +060 gives -3600, which
    // the unsigned result could not hold.
    if (t < 0) return std::nullopt;
    return DateTimeValue{static_cast<CMPIUint64>(t) * 1000000ULL + micro, false};
}

// --- path parsing -----------------------------------------------------------

namespace {

bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Recursive descent over one string. The methods advance pos past what they consume and return
// false on failure with err set. The text is held by reference, so it must outlive the parser.
struct PathParser {
    const std::string &s;
    size_t pos = 0;
    std::string defaultNs;
    std::string err;

    bool fail(const std::string &what) {
        // Keeps the first error, which is nearest to the cause, when callers further up fail as
        // well. Positions are shown counting from 1.
        if (err.empty()) err = what + " at position " + std::to_string(pos + 1);
        return false;
    }
    bool ident(std::string &out) {
        if (pos >= s.size() || !isIdentStart(s[pos])) return fail("expected a name");
        size_t b = pos;
        while (pos < s.size() && isIdentChar(s[pos])) ++pos;
        out = s.substr(b, pos - b);
        return true;
    }
    // Expects pos on the opening quote and leaves it behind the closing one. A backslash is
    // dropped and the character after it kept, which undoes quoted().
    bool quotedString(std::string &out) {
        ++pos;   // opening quote
        out.clear();
        while (pos < s.size() && s[pos] != '"') {
            if (s[pos] == '\\') {
                // A backslash at the very end has nothing to escape; leaving the loop leads to the
                // unterminated error below.
                if (++pos >= s.size()) break;
            }
            out += s[pos++];
        }
        if (pos >= s.size()) return fail("unterminated quoted value");
        ++pos;
        return true;
    }
    // Does an unquoted path (namespace:Class.key=) start here?
    bool pathStartsAt(size_t p) const {
        // Looks ahead without moving pos. In 5,Ref=root/kalix:A.k=1 a colon exists, but the comma
        // before it is no namespace character, so the 5 is not taken for a path.
        size_t colon = s.find(':', p);
        if (colon == std::string::npos) return false;
        for (size_t i = p; i < colon; ++i)
            if (!isIdentChar(s[i]) && s[i] != '/') return false;
        size_t q = colon + 1;
        if (q >= s.size() || !isIdentStart(s[q])) return false;
        while (q < s.size() && isIdentChar(s[q])) ++q;
        return q < s.size() && s[q] == '.';
    }
    // Guesses the type of a key value from its spelling, since paths carry no type names: quoted
    // text, boolean, NULL, signed or unsigned integer, then real. Numbers therefore arrive as
    // 64-bit types whatever the class declares.
    bool scalar(Value &v) {
        if (pos >= s.size()) return fail("missing key value");
        char c = s[pos];
        if (c == '"') {
            std::string str;
            if (!quotedString(str)) return false;
            // A quoted value that is itself a full path is a reference.
            std::string e2;
            // Cheap test that spares most strings the trial parse; a path with namespace and keys
            // contains both characters.
            if (str.find(':') != std::string::npos && str.find('=') != std::string::npos) {
                PathParser inner{str, 0, "", ""};
                PathData p;
                // The whole string must parse, with a namespace written out and at least one key,
                // or it stays a string. The text a:b=c has both marks but fails at the equals
                // sign, where a dot is due. The trial parser has its own err, so that failure
                // leaves no trace here.
                if (inner.path(p, true) && inner.pos == str.size() && !p.keys.empty() &&
                    !p.nameSpace.empty()) {
                    v = Value::ofRef(p);
                    return true;
                }
            }
            v = Value::ofString(str);
            return true;
        }
        size_t b = pos;
        while (pos < s.size() && s[pos] != ',') ++pos;
        std::string tok = s.substr(b, pos - b);
        if (strcasecmp(tok.c_str(), "TRUE") == 0) {
            v = Value::ofBool(true);
            return true;
        }
        if (strcasecmp(tok.c_str(), "FALSE") == 0) {
            v = Value::ofBool(false);
            return true;
        }
        if (tok == "NULL") {
            v = Value::nullOf(CMPI_string);
            return true;
        }
        // The strto functions report overflow through errno and never clear it, so it is reset
        // before the calls.
        errno = 0;
        char *end = nullptr;
        if (!tok.empty() && (tok[0] == '-' || tok[0] == '+')) {
            long long x = std::strtoll(tok.c_str(), &end, 10);
            if (end && *end == 0 && errno == 0) {
                v = Value::ofSint(CMPI_sint64, x);
                return true;
            }
        } else if (!tok.empty() && std::isdigit(static_cast<unsigned char>(tok[0]))) {
            // Bare digits become uint64, a leading sign gives sint64. Text that does not fit, such
            // as 5.5 or 18446744073709551616, falls through to the real number below.
            unsigned long long x = std::strtoull(tok.c_str(), &end, 10);
            if (end && *end == 0 && errno == 0) {
                v = Value::ofUint(CMPI_uint64, x);
                return true;
            }
        }
        // Clears the overflow an integer attempt may have left, which would otherwise reject a
        // good real value.
        errno = 0;
        double d = std::strtod(tok.c_str(), &end);
        if (!tok.empty() && end && *end == 0 && errno == 0) {
            v = Value::ofReal(CMPI_real64, d);
            return true;
        }
        // Steps back so that the message points at the start of the value and not at its end.
        pos = b;
        return fail("unreadable key value '" + tok + "'");
    }
    // Reads name=value pairs up to the end of the text, or, for a nested path, up to the comma
    // where the outer path goes on. A repeated key replaces the earlier value through setKey.
    bool keys(PathData &p, bool nested) {
        for (;;) {
            std::string name;
            if (!ident(name)) return false;
            if (pos >= s.size() || s[pos] != '=') return fail("expected '=' after key " + name);
            ++pos;
            Value v;
            if (pos < s.size() && s[pos] != '"' && pathStartsAt(pos)) {
                // One unquoted level is the limit, because without quotes nothing shows which path
                // a following key belongs to.
                if (nested) return fail("a reference inside a reference must be quoted");
                PathData inner;
                if (!path(inner, true)) return false;
                v = Value::ofRef(inner);
            } else if (!scalar(v)) {
                return false;
            }
            p.setKey(name, v);
            if (pos >= s.size()) return true;
            if (s[pos] != ',') return fail("expected ',' between keys");
            // A nested path ends where the next key holds a reference itself.
            if (nested) {
                // In Antecedent=root/kalix:A.Name="x",Dependent=root/kalix:B.Name="y" the parser
                // looks past the comma, finds Dependent= followed by an unquoted path, and returns
                // with pos still on the comma, which the outer call consumes. Were the next pair
                // Num=5, it would become another key of the nested path.
                size_t q = pos + 1;
                while (q < s.size() && isIdentChar(s[q])) ++q;
                if (q < s.size() && s[q] == '=' && q + 1 < s.size() && s[q + 1] != '"' &&
                    pathStartsAt(q + 1))
                    return true;
            }
            ++pos;
        }
    }
    // Reads host, namespace, class and keys in that order. The nested flag permits a stop at a
    // comma that belongs to an enclosing path.
    bool path(PathData &p, bool nested) {
        if (s.compare(pos, 2, "//") == 0) {
            size_t slash = s.find('/', pos + 2);
            if (slash == std::string::npos) return fail("host without namespace");
            p.host = s.substr(pos + 2, slash - pos - 2);
            pos = slash + 1;
        }
        // namespace: everything up to the first ':' before any '.' or '='
        size_t colon = s.find(':', pos);
        // Colons also occur inside key values, so one counts as the namespace mark only when it
        // stands before the first dot, equals sign or quote. In KALIX_A.Name="a:b" the dot comes
        // first and the default namespace applies.
        size_t stop = s.find_first_of(".=\"", pos);
        if (colon != std::string::npos && (stop == std::string::npos || colon < stop)) {
            const std::string ns = s.substr(pos, colon - pos);
            for (char c : ns)
                if (!isIdentChar(c) && c != '/') return fail("bad namespace '" + ns + "'");
            if (ns.empty()) return fail("empty namespace");
            p.nameSpace = ns;   // kept once checked: names are kept for good
            pos = colon + 1;
        } else {
            p.nameSpace = defaultNs;
        }
        std::string cls;
        if (!ident(cls)) return false;
        p.className = cls;
        if (pos >= s.size() || (nested && s[pos] == ',')) return true;
        if (s[pos] != '.') return fail("expected '.' before the keys");
        ++pos;
        return keys(p, nested);
    }
};

}  // namespace

// On failure the half-filled path is dropped and the reason goes to *error if the caller passed a
// pointer; on success *error is left untouched.
std::optional<PathData> parsePath(const std::string &text, const std::string &defaultNs,
                                  std::string *error) {
    PathParser pp{text, 0, defaultNs, ""};
    PathData p;
    if (!pp.path(p, false) || pp.pos != text.size()) {
        if (error) *error = "malformed object path '" + text + "': " +
                            (pp.err.empty() ? "unexpected text" : pp.err);
        return std::nullopt;
    }
    return p;
}

// --- typed arguments ----------------------------------------------------------

static bool parseScalar(CMPIType t, const std::string &txt, const std::string &defaultNs,
                        Value &v, std::string &err) {
    // Cleared once for all numeric cases below, which read errno to detect overflow.
    errno = 0;
    char *end = nullptr;
    switch (t) {
    case CMPI_string: v = Value::ofString(txt); return true;
    case CMPI_boolean:
        if (strcasecmp(txt.c_str(), "true") == 0 || txt == "1") {
            v = Value::ofBool(true);
            return true;
        }
        if (strcasecmp(txt.c_str(), "false") == 0 || txt == "0") {
            v = Value::ofBool(false);
            return true;
        }
        err = "'" + txt + "' is not a boolean (true or false)";
        return false;
    case CMPI_char16:
        // The check counts bytes, so a character that UTF-8 writes in several bytes is refused.
        if (txt.size() != 1) {
            err = "'" + txt + "' is not one character";
            return false;
        }
        v = Value::ofUint(CMPI_char16, static_cast<unsigned char>(txt[0]));
        return true;
    case CMPI_uint8: case CMPI_uint16: case CMPI_uint32: case CMPI_uint64: {
        // Base 0 accepts 0x1F and reads a leading zero as octal, so 010 is 8 here, while keys
        // inside a path are read in base 10.
        unsigned long long x = std::strtoull(txt.c_str(), &end, 0);
        unsigned long long max = t == CMPI_uint8 ? 0xFFULL : t == CMPI_uint16 ? 0xFFFFULL
                                 : t == CMPI_uint32 ? 0xFFFFFFFFULL : ~0ULL;
        // strtoull accepts a minus sign and wraps, turning -1 into the largest uint64, so a
        // leading one is refused explicitly. The comparison with max protects the narrowing in
        // ofUint.
        if (txt.empty() || *end || errno || txt[0] == '-' || x > max) {
            err = "'" + txt + "' is not a " + typeName(t);
            return false;
        }
        v = Value::ofUint(t, x);
        return true;
    }
    case CMPI_sint8: case CMPI_sint16: case CMPI_sint32: case CMPI_sint64: {
        long long x = std::strtoll(txt.c_str(), &end, 0);
        long long max = t == CMPI_sint8 ? 0x7F : t == CMPI_sint16 ? 0x7FFF
                        : t == CMPI_sint32 ? 0x7FFFFFFFLL : 0x7FFFFFFFFFFFFFFFLL;
        // Each signed type reaches one further below zero than above: for sint8 max is 127 and the
        // lower limit -128. Writing it as -max - 1 avoids overflow for sint64 as well.
        if (txt.empty() || *end || errno || x > max || x < -max - 1) {
            err = "'" + txt + "' is not a " + typeName(t);
            return false;
        }
        v = Value::ofSint(t, x);
        return true;
    }
    case CMPI_real32: case CMPI_real64: {
        double x = std::strtod(txt.c_str(), &end);
        // strtod also reads inf and nan, which the finite test turns away.
        if (txt.empty() || *end || errno || !std::isfinite(x)) {
            err = "'" + txt + "' is not a " + typeName(t);
            return false;
        }
        v = Value::ofReal(t, x);
        return true;
    }
    case CMPI_dateTime: {
        if (txt == "now") {
            struct timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            v = Value::ofDateTime({static_cast<CMPIUint64>(ts.tv_sec) * 1000000ULL +
                                       static_cast<CMPIUint64>(ts.tv_nsec / 1000),
                                   false});
            return true;
        }
        auto d = parseDateTime(txt);
        if (!d) {
            err = "'" + txt + "' is not a CIM datetime (yyyymmddhhmmss.mmmmmm+utc or "
                  "ddddddddhhmmss.mmmmmm:000)";
            return false;
        }
        v = Value::ofDateTime(*d);
        return true;
    }
    case CMPI_ref: {
        auto p = parsePath(txt, defaultNs, &err);
        if (!p) return false;
        v = Value::ofRef(*p);
        return true;
    }
    default:
        err = "values of type " + typeName(t) + " cannot be given on the command line";
        return false;
    }
}

// Splits at the first equals sign and then at the first colon behind it, so values may contain
// both characters, as references and datetimes do. The result is a typed value, a typed null when
// there is no colon, or nullopt with the reason in *error.
std::optional<Property> parseTypedArgument(const std::string &text, const std::string &defaultNs,
                                           std::string *error) {
    auto fail = [&](const std::string &why) -> std::optional<Property> {
        if (error) *error = "bad argument '" + text + "': " + why;
        return std::nullopt;
    };
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return fail("expected NAME=TYPE:VALUE");
    std::string name = text.substr(0, eq);
    if (!isIdentStart(name[0])) return fail("bad name '" + name + "'");
    for (char c : name)
        if (!isIdentChar(c)) return fail("bad name '" + name + "'");
    std::string rest = text.substr(eq + 1);
    size_t colon = rest.find(':');
    std::string tname = rest.substr(0, colon);
    // An embedded instance: instance:CLASS;NAME=TYPE:VALUE;... (no arrays of them)
    if (tname == "instance" && colon != std::string::npos) {
        std::vector<std::string> parts;
        std::string part;
        for (char c : rest.substr(colon + 1)) {
            if (c == ';') {
                parts.push_back(part);
                part.clear();
            } else {
                part += c;
            }
        }
        // The last part has no semicolon behind it and is added here. It also guarantees that
        // parts[0] exists for the class check that follows.
        parts.push_back(part);
        if (parts[0].empty()) return fail("an instance needs its class");
        InstanceData inst;
        inst.path.nameSpace = defaultNs;
        inst.path.className = parts[0];
        for (size_t i = 1; i < parts.size(); ++i) {
            std::string why;
            // Each part is parsed as a complete argument of its own. Its error is wrapped in this
            // call's message, so the user sees both the inner and the outer argument.
            auto p = parseTypedArgument(parts[i], defaultNs, &why);
            if (!p) return fail(why);
            inst.setProperty(p->name, std::move(p->value));
        }
        Property prop;
        prop.name = name;
        prop.value = Value::ofInstance(inst);
        return prop;
    }
    auto t = typeFromName(tname);
    // Instance arrays end here, as does the word instance without a colon, because only the branch
    // above can build an instance.
    if (!t || (*t & ~CMPI_ARRAY) == CMPI_instance) return fail("unknown type '" + tname + "'");
    Property prop;
    prop.name = name;
    if (colon == std::string::npos) {
        prop.value = Value::nullOf(*t);
        return prop;
    }
    std::string val = rest.substr(colon + 1);
    std::string err;
    if (!(*t & CMPI_ARRAY)) {
        if (!parseScalar(*t, val, defaultNs, prop.value, err)) return fail(err);
        return prop;
    }
    CMPIType et = static_cast<CMPIType>(*t & ~CMPI_ARRAY);
    Value arr;
    arr.type = *t;
    arr.null = false;
    // TYPE[]: without text is an empty array, not a null one. Splitting would instead yield one
    // empty element.
    if (!val.empty()) {
        // elements split at ','; "\," keeps a comma and "\\" a backslash
        std::vector<std::string> parts(1);
        for (size_t i = 0; i < val.size(); ++i) {
            if (val[i] == '\\' && i + 1 < val.size()) {
                parts.back() += val[++i];
            } else if (val[i] == ',') {
                parts.emplace_back();
            } else {
                parts.back() += val[i];
            }
        }
        for (auto &p : parts) {
            Value e;
            // One bad element fails the whole argument; the partly filled array is never returned.
            if (!parseScalar(et, p, defaultNs, e, err)) return fail(err);
            arr.elems.push_back(e);
        }
    }
    prop.value = arr;
    return prop;
}

// Violations take the lead over the provider's message, which is added in brackets only if the
// provider failed too, so neither cause is lost.
std::string Outcome::effectiveMessage() const {
    if (!violations.empty()) {
        std::string m = "result check failed: ";
        for (size_t i = 0; i < violations.size(); ++i) m += (i ? "; " : "") + violations[i];
        if (rc != CMPI_RC_OK && !message.empty()) m += " (provider status: " + message + ")";
        return m;
    }
    return message;
}
// A broken rule turns success into CMPI_RC_ERR_FAILED, but a failure code from the provider is
// kept because it is more specific.
CMPIrc Outcome::effectiveRc() const {
    if (rc == CMPI_RC_OK && !violations.empty()) return CMPI_RC_ERR_FAILED;
    return rc;
}

}  // namespace kalix::cimom

namespace kalix::cimom::detail {
bool sameName(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}
// A string_view need not end in a null byte, so the comparison is bounded by its length; the sizes
// were found equal first.
bool sameName(const std::string &a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), b.size()) == 0;
}
// A null pointer matches nothing, not even another null pointer.
bool sameName(const char *a, const char *b) {
    return a && b && strcasecmp(a, b) == 0;
}
}  // namespace kalix::cimom::detail
