// The steps of the model frame that do not depend on a model's record type.
#include "kvr_model.h"

#include <cstring>

namespace kalix::model {

namespace {

// Carries out the steps that model code shares: turning PropValues into broker properties, reading
// keys, dispatching methods and finding the filer a path names. The Call passed through nearly all
// of them holds the broker, the context and one status. Broker functions that return a status of
// their own are funnelled through take, which moves a failure into that shared status and releases
// the message. Later steps test call.ok() before they go on, so the first failure ends the work.
// Broker objects made on the way are released here whether or not the property was set.
const char *messageOf(const CMPIStatus &st, const char *fallback) {
    if (st.msg != nullptr && st.msg->ft != nullptr) {
        const char *text = st.msg->ft->getCharPtr(st.msg, nullptr);
        if (text != nullptr)
            return text;
    }
    return fallback;
}

// Hands a broker call's failure to the call's status; true when it passed.
bool take(Call &call, CMPIStatus st) {
    // A good status may still carry a message object, so it is dropped on this path as well.
    if (st.rc == CMPI_RC_OK) {
        dropStatus(st);
        return true;
    }
    // The order matters: the text passed to raise lies inside st.msg, which dropStatus releases on
    // the next line.
    call.raise(st.rc, messageOf(st, "broker call failed"));
    dropStatus(st);
    return false;
}

// The type tells the broker how to read the value pointer: for CMPI_chars it is the text itself,
// for other types the address of a CMPIValue whose matching member is filled.
bool setRaw(Call &call, CMPIInstance *instance, const char *name, const CMPIValue *value,
            CMPIType type) {
    return take(call, instance->ft->setProperty(instance, name, value, type));
}

// Takes over the array and releases it on every path, also when filling it has already failed the
// call and the property is not set. Callers must not touch the array afterwards.
bool setArray(Call &call, CMPIInstance *instance, const char *name, CMPIArray *array,
              CMPIType arrayType) {
    CMPIValue v;
    v.array = array;
    bool ok = call.ok() && setRaw(call, instance, name, &v, arrayType);
    freeCMPIArray(array);
    return ok;
}

} // namespace

// Releases the message and keeps rc, so the code can still be tested afterwards. Clearing the
// pointer makes a second call on the same status harmless, but another copy of that status would
// be left with a dangling message.
void dropStatus(CMPIStatus &status) {
    if (status.msg != nullptr && status.msg->ft != nullptr)
        status.msg->ft->release(status.msg);
    status.msg = nullptr;
}

// Loads another model's library, lets it enumerate its instance names for the call's filer and
// collects the text of one key from each. An empty result can mean no instances or a failure; the
// call's status tells which.
std::vector<std::string> keysOfModel(Call &call, const char *className, const char *library,
                                     const char *keyName) {
    std::vector<std::string> keys;
    PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref, className));
    if (path == nullptr || !call.ok())
        return keys;
    // Declared outside the block because the array is read after the model object has been
    // destroyed at the block's end.
    kvr::ArrayPtr names;
    {
        kvr::InstanceModel model(library);
        if (!model.loaded()) {
            call.raise(CMPI_RC_ERR_FAILED, model.status().text());
            return keys;
        }
        names.reset(model->mEnumInstNames(call.broker, call.context, call.status, path.get(), call.filer));
    }
    // A failed enumeration or a missing array counts as zero names, so the loop is skipped and the
    // status stays for the caller.
    const CMPICount n = call.ok() && names != nullptr ? names->ft->getSize(names.get(), nullptr) : 0;
    for (CMPICount i = 0; i < n; ++i) {
        CMPIData d = names->ft->getElementAt(names.get(), i, nullptr);
        // Elements without a usable path are passed over and do not fail the call.
        if (d.state != CMPI_goodValue || d.value.ref == nullptr)
            continue;
        const char *key = getKeyAsConstChar(call.status, d.value.ref, keyName);
        // A key that cannot be read discards what was gathered: if the second of three names
        // fails, the result is empty, not a list of one.
        if (!call.ok())
            return {};
        // The text is copied into a std::string, since the names array is released on return.
        if (key != nullptr)
            keys.emplace_back(key);
    }
    return keys;
}

// Encodes the name on first use and keeps it, so a model with many instances pays for it once. The
// pointer belongs to the Call and must not be freed. With a failed status the answer is NULL even
// if a name was stored earlier.
const char *Call::systemName() {
    if (systemName_ == nullptr && ok()) {
        systemName_.reset(encodeSystemName(broker, status, filer));
        // Raised only when the encoder gave neither a name nor a reason; a failure it reported
        // itself stays as it is.
        if (systemName_ == nullptr && ok())
            raise(CMPI_RC_ERR_FAILED, "Unable to build the system name");
    }
    return ok() ? systemName_.get() : nullptr;
}

// The comparison is exact, including case. False can also mean that the key or the own name could
// not be had, so a caller that needs the difference must look at the call's status.
bool isOwnSystemName(Call &call, const CMPIObjectPath *path, const char *key) {
    const char *given = getKeyAsConstChar(call.status, path, key);
    const char *own = call.ok() ? call.systemName() : nullptr;
    return given != nullptr && own != nullptr && std::strcmp(given, own) == 0;
}

// Appends one zeroed record, for a model whose list needs a single entry per filer. On success the
// list holds the record; if the append reports 0, it is still ours and is freed here.
bool appendFilerOnly(Call &call, KVRList *records, const char *memoryMessage) {
    void *one = kvrcalloc(1, sizeof(FilerOnly));
    if (one == nullptr || KVRList_append(records, one) == 0) {
        kvrfree(one);
        call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        return false;
    }
    return true;
}

// ---- Property values ----

PropValue PropValue::chars(const char *t) {
    // A std::string must not be built from NULL, so a missing text becomes the empty PropValue
    // instead, which setPropertyValue leaves unset.
    if (t == nullptr)
        return none();
    return chars(std::string(t));
}

// The text is copied into the PropValue, so the source may go away before the property is set.
PropValue PropValue::chars(const std::string &t) {
    PropValue v;
    v.type = CMPI_chars;
    v.text = t;
    return v;
}

namespace {
// A scalar value of one CMPI type; `set` writes the member of that type.
template <typename Set>
PropValue scalarValue(CMPIType type, Set set) {
    // The type and the union member are set together here, which the default case of
    // setPropertyValue depends on when it passes both to the broker.
    PropValue v;
    v.type = type;
    set(v.scalar);
    return v;
}
}  // namespace

PropValue PropValue::boolean(bool b) {
    return scalarValue(CMPI_boolean, [&](CMPIValue &s) { s.boolean = b ? 1 : 0; });
}

PropValue PropValue::u8(CMPIUint8 x) {
    return scalarValue(CMPI_uint8, [&](CMPIValue &s) { s.uint8 = x; });
}

PropValue PropValue::u16(CMPIUint16 x) {
    return scalarValue(CMPI_uint16, [&](CMPIValue &s) { s.uint16 = x; });
}

PropValue PropValue::u32(CMPIUint32 x) {
    return scalarValue(CMPI_uint32, [&](CMPIValue &s) { s.uint32 = x; });
}

PropValue PropValue::u64(CMPIUint64 x) {
    return scalarValue(CMPI_uint64, [&](CMPIValue &s) { s.uint64 = x; });
}

// Keeps the plain number in the uint64 member although the type says dateTime. No broker is at
// hand here; setPropertyValue makes the CMPIDateTime object from it later.
PropValue PropValue::dateTime(CMPIUint64 microseconds) {
    return scalarValue(CMPI_dateTime, [&](CMPIValue &s) { s.uint64 = microseconds; });
}

PropValue PropValue::s32(CMPISint32 x) {
    return scalarValue(CMPI_sint32, [&](CMPIValue &s) { s.sint32 = x; });
}

PropValue PropValue::s64(CMPISint64 x) {
    return scalarValue(CMPI_sint64, [&](CMPIValue &s) { s.sint64 = x; });
}

PropValue PropValue::u16Array(std::vector<CMPIUint16> x) {
    PropValue v;
    v.type = CMPI_uint16A;
    v.u16s = std::move(x);
    return v;
}

PropValue PropValue::charsArray(std::vector<std::string> x) {
    PropValue v;
    v.type = CMPI_stringA;
    v.texts = std::move(x);
    return v;
}

// Gives the property to the instance in the form its type needs: text directly, arrays and
// date-times through a temporary broker object, other scalars from the union. Once the call has
// failed it does nothing and returns false, so a caller can stop at the first false.
bool setPropertyValue(Call &call, CMPIInstance *instance, const char *name,
                      const PropValue &value) {
    if (!call.ok())
        return false;
    switch (value.type) {
    // No value is not an error: the property stays unset and the caller goes on with the next one.
    case CMPI_null:
        return true;
    case CMPI_chars:
        // With CMPI_chars the value pointer is the characters themselves.
        return setRaw(call, instance, name, reinterpret_cast<const CMPIValue *>(value.text.c_str()),
                      CMPI_chars);
    case CMPI_uint16A: {
        // The array is created with the element type, CMPI_uint16, while the property below is set
        // with the array type, CMPI_uint16A. The string case makes the same distinction.
        CMPIArray *array = call.broker->eft->newArray(
            call.broker, static_cast<CMPICount>(value.u16s.size()), CMPI_uint16, call.status);
        if (array == nullptr)
            return false;
        for (CMPICount i = 0; i < value.u16s.size() && call.ok(); ++i)
            addUINT16ToArray(call.status, value.u16s[i], array, i);
        // Reached also when filling stopped early; setArray then sees the failed status, sets
        // nothing and releases the array.
        return setArray(call, instance, name, array, CMPI_uint16A);
    }
    case CMPI_stringA: {
        CMPIArray *array = call.broker->eft->newArray(
            call.broker, static_cast<CMPICount>(value.texts.size()), CMPI_string, call.status);
        if (array == nullptr)
            return false;
        for (CMPICount i = 0; i < value.texts.size() && call.ok(); ++i) {
            CMPIString *s = call.broker->eft->newString(call.broker, value.texts[i].c_str(),
                                                        call.status);
            if (s == nullptr)
                break;
            CMPIValue v;
            v.string = s;
            // The string is released here only if the array did not accept it. take has then
            // failed the call, which also ends the loop.
            if (!take(call, array->ft->setElementAt(array, i, &v, CMPI_string)))
                s->ft->release(s);
        }
        return setArray(call, instance, name, array, CMPI_stringA);
    }
    case CMPI_dateTime: {
        // The 0 marks a point in time rather than an interval; the number counts microseconds
        // since the epoch.
        CMPIDateTime *dt = call.broker->eft->newDateTimeFromBinary(call.broker, value.scalar.uint64, 0, call.status);
        if (dt == nullptr || !call.ok()) {
            if (dt != nullptr)
                dt->ft->release(dt);
            return false;
        }
        CMPIValue v;
        v.dateTime = dt;
        const bool set = setRaw(call, instance, name, &v, CMPI_dateTime);
        // Released whether or not the property was set, so the result is saved first.
        dt->ft->release(dt);
        return set;
    }
    default:
        return setRaw(call, instance, name, &value.scalar, value.type);
    }
}

// Set as setPropertyValue sets the same PropValue, without making one: a fixed text is handed
// to the broker as it stands, not copied first, for every instance of the class.
bool setFixedProperty(Call &call, CMPIInstance *instance, const char *name, CMPIType type,
                      const char *text, CMPIUint64 number) {
    if (!call.ok())
        return false;
    CMPIValue v{};
    // Each case fills the union member that belongs to the type passed on below. The number
    // arrives as 64 bits and is narrowed: 65537 given as CMPI_uint16 is set as 1.
    switch (type) {
    case CMPI_chars:
        if (text == nullptr)
            return true;   // no text: the property is not set
        return setRaw(call, instance, name, reinterpret_cast<const CMPIValue *>(text), CMPI_chars);
    case CMPI_boolean:
        // Any number other than zero counts as true, so 5 is set as 1.
        v.boolean = number != 0 ? 1 : 0;
        break;
    case CMPI_uint16:
        v.uint16 = static_cast<CMPIUint16>(number);
        break;
    case CMPI_uint32:
        v.uint32 = static_cast<CMPIUint32>(number);
        break;
    default:
        // The type is rewritten along with the value, so the broker is not told to read a member
        // other than the one filled.
        type = CMPI_uint64;
        v.uint64 = number;
        break;
    }
    return setRaw(call, instance, name, &v, type);
}

// Copies a key of the path into the instance's property of the same name. Pass releaseString as
// true only if the key lookup hands over a string that the caller has to release.
bool copyKeyProperty(Call &call, CMPIInstance *instance, const CMPIObjectPath *path,
                     const char *name, bool releaseString) {
    CMPIData key = getObjectPathKey(call.broker, call.status, path, name, CMPI_string);
    if (!call.ok())
        return false;
    // The key can come back as plain characters or as a string object. Characters are passed on
    // directly and are not released, so releaseString has no effect for them.
    if (key.type == CMPI_chars)
        return setRaw(call, instance, name, reinterpret_cast<const CMPIValue *>(key.value.chars),
                      CMPI_chars);
    CMPIValue v;
    v.string = key.value.string;
    bool ok = setRaw(call, instance, name, &v, CMPI_string);
    // Must follow setRaw, which still reads the string.
    if (releaseString && key.value.string != nullptr)
        key.value.string->ft->release(key.value.string);
    return ok;
}

// Unlike setPropertyValue, this does not test the call's status first; it tries the broker call in
// any case and reports its failure through take.
bool setKeyText(Call &call, CMPIInstance *instance, const char *name, const char *chars) {
    return setRaw(call, instance, name, reinterpret_cast<const CMPIValue *>(chars), CMPI_chars);
}

// ---- Methods ----

CMPIData methodResult(CMPIUint32 code) {
    // The code is the method's own return value, delivered as good uint32 data. It is independent
    // of the call's status, so a method can answer a nonzero code in a call that succeeded.
    CMPIData d;
    d.type = CMPI_uint32;
    d.state = CMPI_goodValue;
    d.value.uint32 = code;
    return d;
}

// Runs the first table entry whose name matches and returns what its handler returns. A name that
// is not in the table fails the call with METHOD_NOT_FOUND.
CMPIData dispatchMethod(Call &call, const Method *methods, std::size_t count,
                        const char *name, const CMPIArgs *in, CMPIArgs *out) {
    CMPIData result = noMethodResult();
    for (std::size_t i = 0; i < count; ++i) {
        if (strCompare(methods[i].name, name) != 0)
            continue;
        // A listed method without a handler is not an unknown one: the call succeeds with a
        // cleared status and the method answers 1.
        if (methods[i].handler == nullptr) {
            call.clear();
            return methodResult(1);
        }
        return methods[i].handler(call, in, out);
    }
    call.raise(CMPI_RC_ERR_METHOD_NOT_FOUND, name != nullptr ? name : "");
    return result;
}

// ---- Finding the filer of a path ----

Filer *filerFromSystemNameKey(Call &call, const CMPIObjectPath *path, const char *key) {
    Text name(getKeyAsChar(call.status, path, key));
    if (!call.ok())
        return nullptr;
    // A key without a value has no prefix either: the decoder refuses it.
    char *filerID = nullptr;
    decodeSystemName(call.broker, call.status, name.get(), &filerID);
    if (!call.ok())
        return nullptr;
    // A system name yields only the filer's ID, so the port is given as 0; filerFromInstanceIDKey
    // passes the port it has parsed.
    return getFilerByName(call.status, call.broker, call.context, path, filerID, 0);
}

// Splits an instance ID into host, port and local name, and looks up the filer by host and port.
// The local name goes to localName if the caller wants it; that pointer may be NULL.
Filer *filerFromInstanceIDKey(Call &call, const CMPIObjectPath *path, const char *key,
                              std::string *localName) {
    CMPIData data = getObjectPathKey(call.broker, call.status, path, key, CMPI_string);
    if (!call.ok())
        return nullptr;
    // Reads the text from either form of the key; a string object that is NULL gives NULL and ends
    // in the error below.
    const char *chars = data.type == CMPI_chars ? data.value.chars
                        : data.value.string != nullptr
                            ? data.value.string->ft->getCharPtr(data.value.string, nullptr)
                            : nullptr;
    if (chars == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "Required Key not populated");
        return nullptr;
    }
    // The parser takes a writable buffer, so it works on a copy, terminator included, and the
    // path's key stays untouched. The copy lives until the function returns, past the last use of
    // host and name.
    std::vector<char> copy(chars, chars + std::strlen(chars) + 1);
    KStatus k;
    char *host = nullptr;
    char *name = nullptr;
    unsigned long port = 0;
    if (!getFilerAndNameFromInstanceId(k.get(), copy.data(), &host, &port, &name) ||
        k.failed()) {
        // The parser can refuse an ID without giving a reason; a message is put in first so that
        // check has something to hand to the call.
        if (!k.failed())
            setKALIXStatus(k.get(), 0, "Invalid instance ID");
        call.check(k);
        return nullptr;
    }
    // Written before the filer is looked up, so it can be filled even when the function returns
    // NULL.
    if (localName != nullptr)
        *localName = name != nullptr ? name : "";
    return getFilerByName(call.status, call.broker, call.context, path, host, port);
}

// Finds the filer for a method call with the caller's own messages: keyMessage when the key is
// missing or cannot be decoded, filerMessage when the lookup fails. Both are raised as NOT_FOUND;
// a failure to read the key returns at once with the status it left.
Filer *filerOfMethodPath(Call &call, const CMPIObjectPath *path, const char *key,
                         const char *keyMessage, const char *filerMessage) {
    Text name(getKeyAsChar(call.status, path, key));
    if (!call.ok())
        return nullptr;
    char *filerID = nullptr;
    if (name != nullptr)
        decodeSystemName(call.broker, call.status, name.get(), &filerID);
    if (name == nullptr || !call.ok() || filerID == nullptr) {
        call.raise(CMPI_RC_ERR_NOT_FOUND, keyMessage);
        return nullptr;
    }
    Filer *filer = getFilerByName(call.status, call.broker, call.context, path, filerID, 0);
    if (filer == nullptr || !call.ok()) {
        // The lookup may return a filer together with a failed status; it is freed here because
        // the caller only gets NULL.
        freeFiler(filer);
        call.raise(CMPI_RC_ERR_NOT_FOUND, filerMessage);
        return nullptr;
    }
    return filer;
}

// Writes the status message to the broker's trace, or an empty text if there is none. Tracing is
// optional: without a trace function nothing happens, and the result of the trace call is dropped
// so that it cannot disturb the failure being reported.
void traceFailure(const CMPIBroker *broker, const CMPIStatus &status) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->trace == nullptr)
        return;
    CMPIStatus st = broker->eft->trace(broker, static_cast<CMPILevel>(0), nullptr,
                                       messageOf(status, ""), nullptr);
    dropStatus(st);
}

} // namespace kalix::model
