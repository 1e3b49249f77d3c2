// kalix-cimom: one CIM operation per call against the providers in the
// provider directory, printed as MOF-like text or as JSON.
#include "kalix_cimom.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

using namespace kalix::cimom;
using nlohmann::json;

namespace {

// Turns a command line into one CIM call, or a listening loop, and prints the outcome. The path is
// parseArgs to an Options object, then runRequest or runListen, then report, whose result becomes
// the exit status. A session feeds each input line through the same path inside one process. Bad
// usage is thrown as UsageError from any depth and caught in main, or per line in a session, so
// helpers need not pass errors upward. Objects go to standard output, failure text to standard
// error.
const char *kUsage = R"(usage: kalix-cimom OP [options] OBJECT [ARGUMENTS...]

Operations (OBJECT is an object path, or a class for ei and ein):
  ei CLASS               enumerate instances
  ein CLASS              enumerate instance names
  gi PATH                get an instance
  ci PATH NAME=TYPE:VALUE...
                         create an instance; the path gives the class and keys,
                         the arguments its properties (keys are added as properties)
  mi PATH NAME=TYPE:VALUE...
                         modify an instance (with --property-list: only those)
  di PATH                delete an instance
  ai PATH --assoc-class A [--result-class C] [--role R] [--result-role R]
                         associators (asks the provider of A)
  ain PATH --assoc-class A ...   associator names
  ri PATH --result-class A [--role R]    references (asks the provider of A)
  rin PATH --result-class A ...          reference names
  cm PATH METHOD NAME=TYPE:VALUE...      invoke a method
  listen QUERY           authorize, activate and enable a filter, then print the
                         delivered indications until --count or --timeout;
                         the indication provider is --provider, else the class
                         after ISA when it is a KALIX_ class, else the FROM class
                         (a CIM_X class maps to KALIX_X)
  session                run the operations of standard input, one line each (the
                         words as a shell splits them), in this one process, so
                         that jobs, report cursors and filters last between them;
                         "// end rc=N" follows each; --json applies to every line

Object paths: [//host/]namespace:Class.Key="v",Num=5,Flag=TRUE
  The namespace defaults to root/kalix (or --namespace). Strings are quoted
  with \" and \\ escapes; a reference key is a nested path, written plainly
  (Antecedent=root/kalix:KALIX_A.Name="x",Dependent=...) or quoted.

Typed arguments: NAME=TYPE:VALUE
  TYPE: string boolean char16 uint8 uint16 uint32 uint64 sint8 sint16 sint32
        sint64 real32 real64 datetime ref
  Arrays: TYPE[]:a,b,c (\, keeps a comma; TYPE[]: is an empty array),
        e.g. Names=string[]:a,b Flags=uint16[]:1,2
  NAME=TYPE without a value is NULL. boolean: true/false/1/0.
  NAME=TYPE@FILE reads the value from FILE, NAME=TYPE@- from standard input
        (one line end at the end is dropped): a password given so never shows
        in the process list, e.g. password=string@- <<<"$secret".
  datetime: yyyymmddhhmmss.mmmmmm+utc, ddddddddhhmmss.mmmmmm:000 or now.
  ref: an object path as above.
  instance:CLASS;NAME=TYPE:VALUE;... an embedded instance with those properties,
        e.g. Goal=instance:KALIX_ExportedFileShareSetting;FileSharingProtocol=uint16:3

Options:
  -n, --namespace NS        namespace of paths without one (root/kalix)
  -p, --property-list LIST  comma-separated property names ("" = none)
      --assoc-class C       association class
      --result-class C      result class
      --role R              role
      --result-role R       result role
      --provider CLASS      indication provider for listen
      --count N             listen: stop after N indications
      --timeout SECONDS     listen: stop after this long (default 60)
      --json                one JSON document: operation, rc, status,
                            violations, doneCount, objects (and returnValue,
                            outArgs for cm)
      --provider-dir DIR    where libKALIX_<Class>.so are (KALIX_PROVIDER_DIR,
                            default: the lib directory beside bin)
      --log FILE            log and trace to FILE (KALIX_CIMOM_LOG; default stderr)
      --log-level N         0 none, 1 error, 2 warning, 3 info (default), 4 debug
      --trace-level N       write traces up to level N (KALIX_CIMOM_TRACE_LEVEL)
  -h, --help                this text

Environment: KALIX_CIMOM_TIME_SCALE scales broker sleeps and timed waits;
KALIX_CIMOM_NO_OSENCAP=1 takes OS encapsulation out of the capabilities.

Exit status: 0 when the request succeeded; otherwise its CMPI return code
(1..125; a broken result rule counts as 1), with the status text on stderr;
126 for bad usage or input.
)";

// Lies above the 125 at which exitCode stops, so scripts can tell a bad call from a failed
// operation.
const int kUsageExit = 126;

// Result of one parse and read-only afterwards. Negative count and timeout mean that the option
// was absent; runListen then has no limit on indications and uses 60 seconds.
struct Options {
    std::string op;
    std::vector<std::string> positional;
    std::string ns = "root/kalix";
    PropertyList props;
    AssocOptions ao;
    std::string provider;
    long count = -1;
    double timeout = -1;
    bool json = false;
};

// Not derived from std::exception, so a handler for that type does not catch it and each place
// that deals with usage errors must name it.
struct UsageError {
    std::string msg;
};

// Being noreturn, it lets callers go on as if the tested condition held, for example dereferencing
// a parse result right after the check.
[[noreturn]] void usage(const std::string &msg) { throw UsageError{msg}; }

// Empty items are dropped, so a,,b gives a and b; an empty string gives an empty list, which the
// help text defines as no properties.
std::vector<std::string> splitList(const std::string &s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    size_t b = 0;
    for (;;) {
        size_t e = s.find(',', b);
        std::string item = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (!item.empty()) out.push_back(item);
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return out;
}

// Follows the same name rule as the path parser: a letter or underscore, then letters, digits or
// underscores.
bool validName(const std::string &s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Options and positionals may be mixed in any order; the first positional is the operation. A bad
// option ends the parse through usage().
Options parseArgs(int argc, char **argv) {
    Options o;
    bool optionsDone = false;
    // Takes the following argument as the value and moves the loop index past it, which is why the
    // index comes in by reference.
    auto need = [&](int &i, const std::string &opt) -> std::string {
        if (i + 1 >= argc) usage("option " + opt + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone dash counts as a positional, as does everything after a bare double dash.
        if (!optionsDone && a.size() > 1 && a[0] == '-') {
            std::string val;
            size_t eq = a.find('=');
            // The --name=value form is for long options only. The split is at the first equals
            // sign, so the value itself may contain more of them.
            bool inlineVal = a.rfind("--", 0) == 0 && eq != std::string::npos;
            std::string opt = inlineVal ? a.substr(0, eq) : a;
            // Call it once per option: without an inline value each call consumes another
            // argument.
            auto value = [&]() { return inlineVal ? a.substr(eq + 1) : need(i, opt); };
            if (opt == "--") {
                optionsDone = true;
            } else if (opt == "-h" || opt == "--help") {
                std::fputs(kUsage, stdout);
                std::exit(0);
            } else if (opt == "-n" || opt == "--namespace") {
                o.ns = value();
                if (o.ns.empty()) usage("empty namespace");
            } else if (opt == "-p" || opt == "--property-list") {
                o.props = splitList(value());
            } else if (opt == "--assoc-class") {
                o.ao.assocClass = value();
            } else if (opt == "--result-class") {
                o.ao.resultClass = value();
            } else if (opt == "--role") {
                o.ao.role = value();
            } else if (opt == "--result-role") {
                o.ao.resultRole = value();
            } else if (opt == "--provider") {
                o.provider = value();
            } else if (opt == "--count") {
                std::string v = value();
                char *end = nullptr;
                o.count = std::strtol(v.c_str(), &end, 10);
                // A non-empty string with *end at its null byte means that strtol used all of it,
                // so 5x is refused.
                if (v.empty() || *end || o.count < 1) usage("--count needs a positive number");
            } else if (opt == "--timeout") {
                std::string v = value();
                char *end = nullptr;
                o.timeout = std::strtod(v.c_str(), &end);
                // Written as a negated comparison so that NaN, for which every ordered comparison
                // is false, is refused too.
                if (v.empty() || *end || !(o.timeout >= 0)) usage("--timeout needs seconds");
            } else if (opt == "--json") {
                o.json = true;
            } else if (opt == "--provider-dir") {
                // The provider directory and the log settings are applied at once instead of being
                // stored in Options, so they take effect even if a later argument makes the parse
                // fail.
                setProviderDir(value());
            } else if (opt == "--log") {
                setLogFile(value());
            } else if (opt == "--log-level" || opt == "--trace-level") {
                std::string v = value();
                char *end = nullptr;
                long n = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end) usage(opt + " needs a number");
                if (opt == "--log-level")
                    setLogRank(static_cast<int>(n));
                else
                    setTraceLevel(static_cast<int>(n));
            } else {
                usage("unknown option " + a);
            }
            continue;
        }
        if (o.op.empty())
            o.op = a;
        else
            o.positional.push_back(a);
    }
    if (o.op.empty()) usage("no operation given (try --help)");
    // Copied after the loop, so --property-list works wherever it stands among the options.
    o.ao.propertyList = o.props;
    // Both class names are optional; only those given are checked.
    for (auto *c : {&o.ao.assocClass, &o.ao.resultClass})
        if (*c && !validName(**c)) usage("bad class name '" + **c + "'");
    return o;
}

// The index counts positionals behind the operation, so 0 is the OBJECT. The namespace option
// supplies the default for paths that name none.
PathData pathArg(const Options &o, size_t idx) {
    if (o.positional.size() <= idx) usage(o.op + " needs an object path");
    std::string err;
    auto p = parsePath(o.positional[idx], o.ns, &err);
    if (!p) usage(err);
    return *p;
}

// For NAME=TYPE@SOURCE, the argument with the value read from SOURCE (a file, or "-" for
// standard input) in place of "@SOURCE"; false for any other argument.
bool valueFromSource(const std::string &arg, bool &stdinRead, std::string *withValue) {
    const size_t eq = arg.find('=');
    const size_t at = eq == std::string::npos ? std::string::npos : arg.find('@', eq + 1);
    // The @ counts only directly in the type part. Mail=string:a@b has a colon before it and stays
    // a literal value, while password=string@file has none. When no colon is found, npos is the
    // largest size_t and the comparison is false.
    if (at == std::string::npos || arg.find(':', eq + 1) < at) return false;
    const std::string name = arg.substr(0, eq);
    const std::string source = arg.substr(at + 1);
    std::string value;
    if (source == "-") {
        // Standard input is read to its end by the first such argument, so a second would find
        // nothing.
        if (stdinRead) usage("only one argument can read standard input (" + name + ")");
        stdinRead = true;
        value.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(source, std::ios::binary);
        if (source.empty() || !in) usage("cannot read the value of " + name + " from '" + source + "'");
        value.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Removes one LF and then one CR, so a Windows line end counts as a single line end. Further
    // blank lines stay part of the value. With abc and a line end as input, password=string@-
    // becomes password=string:abc.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    *withValue = arg.substr(0, at) + ":" + value;
    return true;
}

// Parses the positionals from the given index to the end, so the path and, for cm, the method name
// come before it.
std::vector<Property> typedArgs(const Options &o, size_t from) {
    std::vector<Property> out;
    bool stdinRead = false;
    for (size_t i = from; i < o.positional.size(); ++i) {
        const std::string &arg = o.positional[i];
        std::string withValue;
        const bool fromSource = valueFromSource(arg, stdinRead, &withValue);
        std::string err;
        auto p = parseTypedArgument(fromSource ? withValue : arg, o.ns, &err);
        // The message of a value read from a source names the source, never the value.
        if (!p) usage(fromSource ? "bad argument '" + arg + "': the value read does not fit its type" : err);
        out.push_back(*p);
    }
    return out;
}

// n is the number of positionals allowed, which makes positional[n] the first one too many.
void noMoreArgs(const Options &o, size_t n) {
    if (o.positional.size() > n) usage("unexpected argument '" + o.positional[n] + "'");
}

json jsonValue(const Value &v);
// Declared ahead because the functions call each other in a circle: a value may hold an instance,
// whose properties hold values.
json jsonInstance(const InstanceData &i);

json jsonProps(const std::vector<Property> &props) {
    // Starts as an explicit object so that an empty list prints as {} and not as null.
    json j = json::object();
    for (auto &p : props) j[p.name] = {{"type", typeName(p.value.type)}, {"value", jsonValue(p.value)}};
    return j;
}

// Keeps JSON types where they exist: numbers, booleans, null and arrays. References and datetimes
// become the same text that the MOF output uses, without the extra quoting.
json jsonValue(const Value &v) {
    if (v.null) return nullptr;
    if (v.isArray()) {
        json a = json::array();
        for (auto &e : v.elems) a.push_back(jsonValue(e));
        return a;
    }
    switch (v.type) {
    case CMPI_string: return v.str;
    case CMPI_boolean: return v.scalar.boolean != 0;
    case CMPI_real32: case CMPI_real64: return v.asReal();
    case CMPI_sint8: case CMPI_sint16: case CMPI_sint32: case CMPI_sint64: return v.asSint();
    case CMPI_dateTime: return dateTimeString(v.dt());
    // Both branches are wrapped in json because the conditional operator needs a common type.
    case CMPI_ref: return v.ref ? json(v.ref->toString()) : json(nullptr);
    case CMPI_instance: return v.inst ? jsonInstance(*v.inst) : json(nullptr);
    case CMPI_char16: return std::string(1, static_cast<char>(v.scalar.char16));
    default: return v.asUint();
    }
}

json jsonPath(const PathData &p) {
    // nlohmann::json makes an object of a braced list whose elements are all pairs starting with a
    // string; an element of another shape would turn the whole into an array.
    return {{"path", p.toString()}, {"nameSpace", p.nameSpace}, {"className", p.className},
            {"keys", jsonProps(p.keys)}};
}

json jsonInstance(const InstanceData &i) {
    return {{"path", i.path.toString()}, {"className", i.path.className},
            {"properties", jsonProps(i.properties)}};
}

int exitCode(CMPIrc rc) {
    if (rc == CMPI_RC_OK) return 0;
    int n = static_cast<int>(rc);
    // Clamps to the range the help text promises: 200 becomes 125, and a negative code becomes 1
    // so that a failure never looks like success.
    return n < 1 ? 1 : (n > 125 ? 125 : n);
}

// Last step of an operation. In text mode the objects have already been printed, so only the
// failure line is left to write; in JSON mode the whole document is written here, failures
// included.
int report(const Options &o, const Outcome &out, const json &objects, json extra = json::object()) {
    CMPIrc rc = out.effectiveRc();
    std::string msg = out.effectiveMessage();
    if (o.json) {
        json doc = {{"operation", o.op},       {"rc", static_cast<int>(rc)},
                    {"status", msg},           {"violations", out.violations},
                    {"doneCount", out.doneCount}, {"objects", objects}};
        // Added last, so an entry in extra would replace a standard field of the same name.
        for (auto &[k, v] : extra.items()) doc[k] = v;
        std::cout << doc.dump(2) << "\n";
    }
    // Pushes out the buffered results before the message on stderr, which keeps the two in order
    // when both go to one terminal.
    std::cout.flush();
    if (rc != CMPI_RC_OK)
        std::fprintf(stderr, "kalix-cimom: %s failed with CMPI rc %d: %s\n", o.op.c_str(),
                     static_cast<int>(rc), msg.empty() ? "(no status text)" : msg.c_str());
    return exitCode(rc);
}

// Checks the arguments, calls the matching library function and prints what comes back. One
// printing section serves all operations, because each result carries its instances, paths or data
// in the same Outcome fields.
int runRequest(const Options &o) {
    const std::string &op = o.op;
    Outcome out;
    json objects = json::array();
    json extra = json::object();
    if (op == "ei" || op == "ein") {
        PathData p = pathArg(o, 0);
        noMoreArgs(o, 1);
        out = op == "ei" ? enumerateInstances(p, o.props) : enumerateInstanceNames(p);
    } else if (op == "gi" || op == "di") {
        PathData p = pathArg(o, 0);
        noMoreArgs(o, 1);
        out = op == "gi" ? getInstance(p, o.props) : deleteInstance(p);
    } else if (op == "ci" || op == "mi") {
        PathData p = pathArg(o, 0);
        InstanceData inst;
        inst.path = p;
        // Keys go in first and the typed arguments after them, so an argument with the name of a
        // key replaces it in the instance, while the path passed beside it keeps the original key.
        for (auto &k : p.keys) inst.setProperty(k.name, k.value);
        for (auto &a : typedArgs(o, 1)) inst.setProperty(a.name, a.value);
        out = op == "ci" ? createInstance(p, inst) : modifyInstance(p, inst, o.props);
    } else if (op == "ai" || op == "ain" || op == "ri" || op == "rin") {
        PathData p = pathArg(o, 0);
        noMoreArgs(o, 1);
        bool assoc = op[0] == 'a';
        // The class names the provider to ask, so the association calls cannot be routed without
        // it: ai and ain take it from --assoc-class, ri and rin from --result-class.
        if (assoc && !o.ao.assocClass) usage(op + " needs --assoc-class (the provider to ask)");
        if (!assoc && !o.ao.resultClass) usage(op + " needs --result-class (the provider to ask)");
        if (op == "ai") out = associators(p, o.ao);
        if (op == "ain") out = associatorNames(p, o.ao);
        if (op == "ri") out = references(p, o.ao);
        if (op == "rin") out = referenceNames(p, o.ao);
    } else if (op == "cm") {
        PathData p = pathArg(o, 0);
        if (o.positional.size() < 2 || !validName(o.positional[1])) usage("cm needs PATH METHOD");
        // Positional 1 is the method, so the typed arguments start at 2.
        out = invokeMethod(p, o.positional[1], typedArgs(o, 2));
    } else {
        usage("unknown operation '" + op + "' (try --help)");
    }

    // The JSON array is filled in both modes but printed only by report in JSON mode; in text mode
    // each object is written here.
    for (auto &i : out.instances) {
        objects.push_back(jsonInstance(i));
        if (!o.json) std::cout << "// " << i.path.toString() << "\n" << i.toMof() << "\n";
    }
    for (auto &p : out.paths) {
        objects.push_back(jsonPath(p));
        if (!o.json) std::cout << p.toString() << "\n";
    }
    if (op == "cm") {
        // The return value is the first data item. A call that failed early may have none, and a
        // typed null stands in so that the JSON field is still present.
        Value rv = out.data.empty() ? Value::nullOf(CMPI_null) : out.data.front();
        extra["returnValue"] = {{"type", typeName(rv.type)}, {"value", jsonValue(rv)}};
        extra["outArgs"] = jsonProps(out.outArgs);
        if (!o.json && out.effectiveRc() == CMPI_RC_OK) {
            std::cout << "ReturnValue = " << mofValue(rv) << ";\n";
            for (auto &a : out.outArgs) std::cout << a.name << " = " << mofValue(a.value) << ";\n";
        }
    }
    return report(o, out, objects, extra);
}

// Sets the filter up, collects indications until the count or the deadline is reached, then takes
// the filter down and reports. Without --count, reaching the deadline is a normal end and not a
// failure.
int runListen(const Options &o) {
    if (o.positional.size() != 1) usage("listen needs one QUERY argument (quote it)");
    Filter f = filterFromQuery(o.positional[0], o.ns, o.provider);
    if (f.indicationClass.empty()) usage("the query names no FROM class");
    if (f.providerClass.empty()) usage("no indication provider for the query; give --provider");
    // Empties the list before the filter becomes active, so that the index shown starts at the
    // first indication of this run.
    clearIndications();
    json objects = json::array();
    Outcome step = authorizeFilter(f);
    // Each step runs only if the previous one succeeded, and step holds the latest outcome, so a
    // single check below covers both.
    if (step.effectiveRc() == CMPI_RC_OK) step = activateFilter(f, true);
    if (step.effectiveRc() != CMPI_RC_OK) return report(o, step, objects);
    Outcome en = enableIndications(f.providerClass);
    if (en.effectiveRc() != CMPI_RC_OK) return report(o, en, objects);

    double timeout = o.timeout >= 0 ? o.timeout : 60.0;
    // The steady clock is not moved by changes to the system time, which could otherwise shorten
    // or stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    size_t shown = 0;
    for (;;) {
        // Asks for one more than was printed, so the wait can end as soon as something new
        // arrives.
        size_t want = shown + 1;
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // Waits in slices of at most 0.2 seconds, or less near the end: with 0.05 seconds left it
        // waits 0.05. When no time is left the wait is skipped, but the list is still read once
        // more.
        if (left > 0) waitForIndications(want, left < 0.2 ? left : 0.2);
        auto all = indications();
        // shown carries over between rounds, so each indication is printed once. The count limit
        // is tested here as well, because several may arrive in one slice.
        for (; shown < all.size() && (o.count < 0 || static_cast<long>(shown) < o.count); ++shown) {
            auto &ind = all[shown];
            objects.push_back({{"nameSpace", ind.nameSpace}, {"instance", jsonInstance(ind.instance)}});
            if (!o.json) {
                std::cout << "// indication in " << ind.nameSpace << "\n" << ind.instance.toMof() << "\n";
                std::cout.flush();
            }
        }
        // Tested before the deadline, though either way the outcome depends on shown: a count
        // reached in the last round is a success.
        if (o.count >= 0 && static_cast<long>(shown) >= o.count) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    disableIndications(f.providerClass);
    Outcome end = deActivateFilter(f, true);
    Outcome result;
    result.doneCount = 0;
    // Too few indications is the main failure and hides a failed deactivation, which is reported
    // only when the count was met or not given.
    if (o.count >= 0 && static_cast<long>(shown) < o.count) {
        result.rc = CMPI_RC_ERR_FAILED;
        result.message = "timeout after " + std::to_string(shown) + " of " +
                         std::to_string(o.count) + " indications";
    } else if (end.effectiveRc() != CMPI_RC_OK) {
        result = end;
    }
    return report(o, result, objects);
}

// The words of one session line, split at blanks as a shell would: '...'
// keeps its text as it stands, "..." takes \" and \\, a backslash outside
// quotes keeps the next character.
std::vector<std::string> lineWords(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the quotes are looked at, so that "" or '' yields an empty word instead of
        // vanishing like a blank.
        inWord = true;
        if (c == '\'') {
            size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) usage("unterminated ' in the session line");
            word += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) usage("unterminated \" in the session line");
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// One process for many operations, so that what lives in the providers'
// process (jobs, report cursors, indication filters) lasts from one to the
// next: each line of standard input is one call's arguments; after it,
// "// end rc=N" on standard output. The exit status is that of the first
// line that failed (0 when none did).
int runSession(const Options &session) {
    if (!session.positional.empty()) usage("session reads its operations from standard input");
    int first = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        size_t start = line.find_first_not_of(" \t");
        // Blank lines and lines starting with # are skipped without an end marker, so input and
        // markers need not match line for line.
        if (start == std::string::npos || line[start] == '#') continue;
        int rc;
        try {
            std::vector<std::string> words = lineWords(line);
            std::vector<char *> argv;
            // Fills the place of the program name, which parseArgs skips by starting at index 1.
            // It is static and writable because argv holds plain char pointers.
            static char self[] = "kalix-cimom";
            argv.push_back(self);
            // The pointers refer into words, which must not change until parseArgs has copied the
            // text into Options.
            for (auto &w : words) argv.push_back(w.data());
            Options o = parseArgs(static_cast<int>(argv.size()), argv.data());
            if (o.op == "session") usage("a session cannot start another");
            // The session's --json applies to each line, and a line may still ask for it alone.
            if (!o.json) o.json = session.json;
            rc = o.op == "listen" ? runListen(o) : runRequest(o);
        } catch (const UsageError &e) {
            std::fprintf(stderr, "kalix-cimom: %s\n", e.msg.c_str());
            rc = kUsageExit;
        }
        std::cout << "// end rc=" << rc << "\n";
        std::cout.flush();
        // Keeps the first non-zero code; later failures do not replace it.
        if (first == 0) first = rc;
    }
    return first;
}

}  // namespace

int main(int argc, char **argv) {
    int rc;
    try {
        Options o = parseArgs(argc, argv);
        // The session check stands here and not in runRequest, so a session line that reaches
        // runRequest can never start another loop.
        rc = o.op == "listen" ? runListen(o) : o.op == "session" ? runSession(o) : runRequest(o);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "kalix-cimom: %s\n", e.msg.c_str());
        return kUsageExit;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kalix-cimom: internal error: %s\n", e.what());
        // Uses the highest operation status, distinct from the 126 of a usage error.
        return 125;
    }
    // Runs after the operation or the whole session has ended, since jobs and filters are meant to
    // last between session lines.
    shutdown();
    return rc;
}
