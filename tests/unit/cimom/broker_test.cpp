// The broker's own services, called through its function tables as a
// provider calls them.
#include "kalix_cimom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/time.h>
#include <thread>

using namespace kalix::cimom;

namespace {

const CMPIBroker *B() { return kalixCimomBroker(); }

// A null string and null characters both come back as "<null>", so a failed lookup shows up as a
// text mismatch instead of a crash. The string is not released here; one taken straight from a
// getter is left to the enclosing scope.
std::string chars(CMPIString *s) {
    const char *c = s ? s->ft->getCharPtr(s, nullptr) : nullptr;
    return c ? c : "<null>";
}

// Every test runs inside a scope, as a provider runs inside a request.
class BrokerTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, so objects a test leaves unreleased are
    // freed there. Tests declared with plain TEST have no such scope and open their own where they
    // make broker objects.
    Scope scope;
};

TEST_F(BrokerTest, StringsCloneAndReleaseOnce) {
    CMPIStatus st;
    CMPIString *s = B()->eft->newString(B(), "hello", &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_STREQ(s->ft->getCharPtr(s, nullptr), "hello");   // no status wanted
    CMPIString *c = s->ft->clone(s, &st);
    ASSERT_NE(c, nullptr);
    // The original goes first, so a clone that merely shared its characters would fail the next
    // check.
    EXPECT_EQ(s->ft->release(s).rc, CMPI_RC_OK);
    EXPECT_EQ(chars(c), "hello");   // the clone is its own
    c->ft->release(c);
    // A null text must be reported through the status; the returned pointer is deliberately not
    // looked at.
    B()->eft->newString(B(), nullptr, &st);
    EXPECT_NE(st.rc, CMPI_RC_OK);
}

TEST_F(BrokerTest, KeysCarryTheKeyFlagAndMissingOnesAreNotFound) {
    CMPIStatus st;
    CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", &st);
    // With CMPI_chars the value argument is the character pointer itself, not the address of a
    // CMPIValue holding one, hence the cast. The key is stored as a string: it reads back below
    // with type CMPI_string.
    p->ft->addKey(p, "Name", reinterpret_cast<const CMPIValue *>("a\"b"), CMPI_chars);
    CMPIValue v;
    v.uint32 = 7;
    p->ft->addKey(p, "Num", &v, CMPI_uint32);
    CMPIData d = p->ft->getKey(p, "name", &st);   // names are not case-sensitive
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(d.type, CMPI_string);
    EXPECT_EQ(d.state, CMPI_keyValue);
    EXPECT_EQ(chars(d.value.string), "a\"b");
    d.value.string->ft->release(d.value.string);   // the caller may release it once
    d = p->ft->getKey(p, "Missing", &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    // The key flag is masked off before comparing, so the check holds whether or not the broker
    // sets it together with CMPI_notFound.
    EXPECT_EQ(d.state & ~CMPI_keyValue, CMPI_notFound);
    EXPECT_EQ(p->ft->getKeyCount(p, nullptr), 2u);
    CMPIString *t = p->ft->toString(p, nullptr);
    // In the path text the quote inside a"b is escaped with a backslash and the string is quoted,
    // while the number 7 stands bare. Keys appear in the order they were added.
    EXPECT_EQ(chars(t), "root/kalix:KALIX_X.Name=\"a\\\"b\",Num=7");
    // the characters of an unreleased key string stay valid while the path lives
    const char *kept = p->ft->getKey(p, "Name", nullptr).value.string->ft->getCharPtr(
        p->ft->getKey(p, "Name", nullptr).value.string, nullptr);
    EXPECT_STREQ(kept, "a\"b");
}

// Providers often hand the broker the address of a plain scalar rather than of a whole
// CMPIValue; the broker must read only the member of the given type.
TEST_F(BrokerTest, ScalarValuesAreReadAtTheirOwnSize) {
    CMPIStatus st;
    CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", &st);
    // Each number lies above the signed range of its width (200 over 127, 65000 over 32767,
    // 4000000000 over 2147483647), so a value read with the wrong sign or width comes back
    // different.
    CMPIUint8 u8 = 200;
    CMPIUint16 u16 = 65000;
    CMPIUint32 u32 = 4000000000u;
    CMPIBoolean b = 1;
    p->ft->addKey(p, "A", reinterpret_cast<const CMPIValue *>(&u8), CMPI_uint8);
    p->ft->addKey(p, "B", reinterpret_cast<const CMPIValue *>(&u16), CMPI_uint16);
    p->ft->addKey(p, "C", reinterpret_cast<const CMPIValue *>(&u32), CMPI_uint32);
    p->ft->addKey(p, "D", reinterpret_cast<const CMPIValue *>(&b), CMPI_boolean);
    EXPECT_EQ(p->ft->getKey(p, "A", nullptr).value.uint8, 200);
    EXPECT_EQ(p->ft->getKey(p, "B", nullptr).value.uint16, 65000);
    EXPECT_EQ(p->ft->getKey(p, "C", nullptr).value.uint32, 4000000000u);
    EXPECT_EQ(p->ft->getKey(p, "D", nullptr).value.boolean, 1);
    // nothing beyond the member leaks into the stored value
    EXPECT_EQ(p->ft->getKey(p, "A", nullptr).value.uint64, 200u);
}

TEST_F(BrokerTest, PathCopiesHostAndNamespaceFromAnother) {
    CMPIObjectPath *src = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_A", nullptr);
    src->ft->setHostname(src, "filerhost");
    // The namespace "empty" is there to be overwritten. Host and namespace come from src, while
    // the class name KALIX_B must survive, as the full text at the end shows.
    CMPIObjectPath *p = B()->eft->newObjectPath(B(), "empty", "KALIX_B", nullptr);
    EXPECT_EQ(p->ft->setHostAndNameSpaceFromObjectPath(p, src).rc, CMPI_RC_OK);
    EXPECT_EQ(chars(p->ft->getNameSpace(p, nullptr)), "root/kalix");
    EXPECT_EQ(chars(p->ft->getHostname(p, nullptr)), "filerhost");
    EXPECT_EQ(chars(p->ft->toString(p, nullptr)), "//filerhost/root/kalix:KALIX_B");
}

// Names are interned: one spelling is one entry, spellings alike but for case are the same
// name without being equal, and threads making the same names at once agree on them.
TEST(Names, InternedSpellingsAndCaseFolding) {
    // b is put together at run time, so its characters start out at a different address from the
    // literal's. Equal c_str() pointers therefore prove that both names reached one entry, not
    // that the compiler merged two literals.
    Name a("DeviceID"), b(std::string("Device") + "ID"), lower("deviceid"), other("DeviceIDs");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.c_str(), b.c_str());   // one entry
    EXPECT_NE(a, lower);
    EXPECT_TRUE(a.same(lower));
    // same() ignores case but still compares whole names: "DeviceIDs" has "DeviceID" as a prefix
    // and must not match. The == operator, by contrast, is exact about case, against a Name and
    // against plain text.
    EXPECT_FALSE(a.same(other));
    EXPECT_EQ(a, "DeviceID");
    EXPECT_EQ(a, std::string("DeviceID"));
    EXPECT_FALSE(a == "deviceid");
    EXPECT_TRUE(Name().empty());
    // A null pointer is accepted and gives the empty name, the same entry as "".
    EXPECT_EQ(Name(static_cast<const char *>(nullptr)), Name(""));
    EXPECT_EQ("x." + a + "=", "x.DeviceID=");

    std::vector<std::thread> threads;
    // Sized before the threads start and not resized afterwards, so each thread can append to its
    // own element without a lock.
    std::vector<std::vector<const char *>> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 300; ++i) {
                std::string s = "Prop" + std::to_string(i);
                // Neighbouring threads make opposite spellings of the same number: for i = 1,
                // thread 0 interns "prop1" while thread 1 interns "Prop1". That has both spellings
                // inserted at about the same time.
                if ((i + t) % 2) s[0] = 'p';
                Name n(s);
                // A wrong answer ends the thread early instead of asserting in it. Its list then
                // stays shorter than 300, which the size check after the join reports together
                // with the thread number.
                if (n.str() != s || !n.same(Name("PROP" + std::to_string(i)))) return;
                seen[t].push_back(Name("Prop" + std::to_string(i)).c_str());
            }
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < 8; ++t) {
        ASSERT_EQ(seen[t].size(), 300u) << "thread " << t;
        // The elements are const char pointers, so this compares addresses, not texts: each thread
        // must have been given the same entry for "Prop0" to "Prop299".
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
    }
}

// Texts keep up to 23 characters in place and longer ones on the heap; either way they copy,
// move and compare as the strings they hold.
TEST(Texts, InPlaceAndOnTheHeapAlike) {
    // The lengths sit around the limit of the in-place form: 22 and 23 still fit, 24 is the first
    // to go to the heap, and 0 and 100 are well to either side.
    for (std::size_t n : {0u, 1u, 22u, 23u, 24u, 100u}) {
        SCOPED_TRACE(n);
        const std::string s(n, 'x');
        Text t(s);
        EXPECT_EQ(t.size(), n);
        // size() alone would not notice a missing terminator; strlen does, above all at 23
        // characters, where the in-place form is full.
        EXPECT_EQ(std::strlen(t.c_str()), n);
        EXPECT_EQ(t, s);
        Text copy = t;
        Text moved = std::move(t);
        EXPECT_EQ(copy, s);
        EXPECT_EQ(moved, s);
        EXPECT_TRUE(t.empty());   // a moved-from text is empty, not dangling
        // Assignment has to cross between the two forms. For n = 100, copy goes from the heap to
        // the in-place "short" and back to the heap, and must give up or take storage each time.
        copy = "short";
        EXPECT_EQ(copy, "short");
        copy = moved;
        EXPECT_EQ(std::string(copy), s);
        moved = Text("y");
        EXPECT_EQ(moved, "y");
    }
    Value v = Value::ofString("KALIX_StorageSystem-with-a-long-name");
    Value w = v;
    // w was copied from v while the text was too long to be kept in place, so this shows that the
    // copy has heap storage of its own.
    v.str = "changed";
    EXPECT_EQ(w.str, "KALIX_StorageSystem-with-a-long-name");
    EXPECT_EQ(w.text(), "KALIX_StorageSystem-with-a-long-name");
    Value d = Value::ofDateTime({1234, true});
    Value e = d;
    EXPECT_EQ(e.dt().usec, 1234u);
    EXPECT_TRUE(e.dt().interval);
    EXPECT_EQ(Value::ofUint(CMPI_uint64, 7).scalar.uint64, 7u);
}

// An array value's elements grow, copy, move and are read as a vector's are; a reference's
// path is one record for every copy of the value.
TEST(Values, ArrayElementsAndSharedRecords) {
    Value a = Value::nullOf(CMPI_stringA);
    // Clearing the null flag turns the value into an array that exists but has no elements, which
    // is different from an array value that is null.
    a.null = false;
    EXPECT_TRUE(a.elems.empty());
    EXPECT_EQ(a.elems.begin(), a.elems.end());
    for (int i = 0; i < 40; ++i) {
        a.elems.push_back(Value::ofString(std::string(static_cast<std::size_t>(i), 'a' + i % 26)));
        // The argument refers into the list it is appended to, so growing must not drop the old
        // storage before the element is copied. The condition holds for i = 3, 10, 17, 24, 31 and
        // 38, which adds 6 to the 40 and gives the 46 checked below.
        if (i % 7 == 3) a.elems.push_back(a.elems[0]);   // an element of its own, while it grows
    }
    ASSERT_EQ(a.elems.size(), 46u);
    EXPECT_EQ(a.elems[0].str, "");
    EXPECT_EQ(a.elems.at(1).str, "b");
    EXPECT_EQ(a.elems.back().str, std::string(39, 'a' + 39 % 26));
    // Index 46 is the first one past the end, since the elements run from 0 to 45.
    EXPECT_THROW(a.elems.at(46), std::out_of_range);

    Value copy = a;
    copy.elems[1].str = "changed";
    // The list takes an element of another type than the array's. This makes 47 in the copy, while
    // a must still have 46.
    copy.elems.push_back(Value::ofUint(CMPI_uint16, 1));
    EXPECT_EQ(a.elems[1].str, "b");   // the copy's elements are its own
    EXPECT_EQ(a.elems.size(), 46u);
    Value moved = std::move(copy);
    EXPECT_EQ(moved.elems.size(), 47u);
    EXPECT_TRUE(copy.elems.empty());
    copy = a;
    EXPECT_EQ(copy.elems.size(), 46u);
    copy.elems = std::vector<Value>{Value::ofBool(true), Value::ofBool(false)};
    ASSERT_EQ(copy.elems.size(), 2u);
    // The elements are written by their own types, as TRUE and FALSE joined by a comma, although
    // copy is still typed as a string array from the assignment of a.
    EXPECT_EQ(copy.text(), "TRUE,FALSE");
    copy.elems.clear();
    EXPECT_TRUE(copy.elems.empty());
    // Appending after clear() shows that an emptied list can be used again.
    copy.elems.push_back(Value::ofString("again"));
    EXPECT_EQ(copy.text(), "again");

    PathData p;
    p.nameSpace = "root/kalix";
    p.className = "KALIX_X";
    p.setKey("Name", Value::ofString("x"));
    Value r = Value::ofRef(p);
    Value r2 = r;
    // Equal pointers mean that copying a reference value shares the path record, unlike array
    // elements, which were copied above.
    EXPECT_EQ(r2.ref.get(), r.ref.get());
    EXPECT_FALSE(Value().ref);
    EXPECT_TRUE(Value().inst == nullptr);
    r = Value();   // the other copy keeps the record
    EXPECT_EQ(r2.text(), "root/kalix:KALIX_X.Name=\"x\"");

    // A value holds one of a path, an instance or elements: each reads as empty while another
    // is held, and setting one frees the other.
    EXPECT_FALSE(a.ref);
    EXPECT_EQ(a.inst.get(), nullptr);
    EXPECT_TRUE(r2.elems.empty());
    EXPECT_FALSE(r2.inst);
    Value both = a;
    both.ref = r2.ref;
    EXPECT_TRUE(both.elems.empty());
    EXPECT_EQ(both.ref.get(), r2.ref.get());
    // Appending to a value that holds a path drops the path and starts a new list. The size is 1
    // and not 47, because the 46 elements copied from a were freed when the path was set.
    both.elems.push_back(Value::ofString("z"));
    EXPECT_FALSE(both.ref);
    EXPECT_EQ(both.elems.size(), 1u);
    EXPECT_EQ(r2.ref->className, "KALIX_X");   // the record lives on in r2

    // One of its own elements moved in while the list grows.
    Value one = Value::nullOf(CMPI_stringA);
    one.elems.push_back(Value::ofString("KALIX_StorageSystem-with-a-long-name"));
    // The source of the move lies in the storage that may be replaced by this very call. The text
    // is longer than the 23 characters kept in place, so its heap storage has to arrive intact in
    // the new element. The moved-from element 0 is not checked.
    one.elems.push_back(std::move(one.elems[0]));
    ASSERT_EQ(one.elems.size(), 2u);
    EXPECT_EQ(one.elems[1].str, "KALIX_StorageSystem-with-a-long-name");
}

// Objects made, cloned and released on many threads at once (the clones share one
// process-wide owner) are each freed once and none is lost.
TEST(BrokerObjects, ManyThreadsMakingAndReleasingAtOnce) {
    // The counters cover the whole process and include what earlier tests made, so the checks use
    // differences from this snapshot rather than absolute numbers.
    const ObjectStats before = objectStats();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &good] {
            // Each thread opens its own scope. It ends with the thread function, and the instances
            // left unreleased in the loop are freed then.
            Scope scope;
            for (int i = 0; i < 500; ++i) {
                CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", nullptr);
                CMPIValue v;
                // The number is different for each thread and round, for example 3007 for thread 3
                // and round 7, so a clone mixed up with another thread's object is noticed when
                // the key is read back.
                v.uint32 = static_cast<CMPIUint32>(t * 1000 + i);
                p->ft->addKey(p, "Num", &v, CMPI_uint32);
                CMPIObjectPath *c = p->ft->clone(p, nullptr);
                // Released before the clone is used, so the instance and the key read below depend
                // on the clone alone.
                p->ft->release(p);
                CMPIInstance *inst = B()->eft->newInstance(B(), c, nullptr);   // kept to the scope's end
                CMPIData d = c->ft->getKey(c, "Num", nullptr);
                if (d.value.uint32 == v.uint32 && inst) ++good;
                c->ft->release(c);
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(good.load(), 8 * 500);
    const ObjectStats after = objectStats();
    // Each round makes three objects, the path, its clone and the instance, which gives 8 * 500 *
    // 3 = 12000. Reading the numeric key back must not make a fourth.
    EXPECT_EQ(after.made - before.made, 8u * 500u * 3u);
    // Meaningful only after the joins: by then the threads' scopes have ended and the instances
    // they kept are gone.
    EXPECT_EQ(after.live, before.live);
}

// A value the broker cannot take changes nothing: no property of that name is left behind.
TEST_F(BrokerTest, ARefusedValueLeavesTheInstanceAsItWas) {
    CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", nullptr);
    CMPIInstance *ci = B()->eft->newInstance(B(), p, nullptr);
    ci->ft->setProperty(ci, "Kept", reinterpret_cast<const CMPIValue *>("yes"), CMPI_chars);
    // A zero-filled block plays a pointer that is no broker string. The broker must refuse it with
    // a status, both for a new property and key and for one that already has a value.
    int notAnObject[4] = {};
    CMPIValue v;
    v.string = reinterpret_cast<CMPIString *>(notAnObject);
    EXPECT_NE(ci->ft->setProperty(ci, "Bad", &v, CMPI_string).rc, CMPI_RC_OK);
    // Replacing an existing property is the harder case: the refusal has to come before the old
    // value is given up, so "Kept" must still read "yes" below.
    EXPECT_NE(ci->ft->setProperty(ci, "Kept", &v, CMPI_string).rc, CMPI_RC_OK);
    EXPECT_NE(p->ft->addKey(p, "BadKey", &v, CMPI_string).rc, CMPI_RC_OK);
    EXPECT_EQ(ci->ft->getPropertyCount(ci, nullptr), 1u);
    EXPECT_EQ(chars(ci->ft->getProperty(ci, "Kept", nullptr).value.string), "yes");
    EXPECT_EQ(p->ft->getKeyCount(p, nullptr), 0u);
}

// A property set again under another case is the same property and keeps its first spelling.
TEST_F(BrokerTest, PropertyNamesAreFoundInAnyCase) {
    CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", nullptr);
    CMPIInstance *ci = B()->eft->newInstance(B(), p, nullptr);
    CMPIValue v;
    v.uint16 = 1;
    ci->ft->setProperty(ci, "HealthState", &v, CMPI_uint16);
    v.uint16 = 5;
    // The second call must find the entry made as "HealthState" and replace its value 1 with 5, so
    // the count stays 1 and the name keeps its first spelling.
    ci->ft->setProperty(ci, "HEALTHSTATE", &v, CMPI_uint16);
    EXPECT_EQ(ci->ft->getPropertyCount(ci, nullptr), 1u);
    CMPIString *name = nullptr;
    CMPIData d = ci->ft->getPropertyAt(ci, 0, &name, nullptr);
    EXPECT_EQ(chars(name), "HealthState");
    EXPECT_EQ(d.value.uint16, 5);
    EXPECT_EQ(ci->ft->getProperty(ci, "healthstate", nullptr).value.uint16, 5);
    CMPIStatus st;
    // One letter longer than the stored name, so a comparison that stopped at the end of the
    // shorter name would wrongly find it.
    ci->ft->getProperty(ci, "HealthStates", &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
}

struct PathCase {
    const char *text;
    const char *canonical;   // as toString writes it back
};

TEST(PathText, ParsesAndWritesBackTheSameForm) {
    // A path without a namespace takes the default handed to parsePath, so the second case gains
    // "root/kalix:". In the association case the unquoted Antecedent keeps Name and X, and
    // Dependent returns to the outer path. A quoted string holding a path is read as a reference
    // and written back without the outer quotes and escapes.
    const PathCase cases[] = {
        {"root/kalix:KALIX_X.Name=\"v\",Key2=\"w\"", "root/kalix:KALIX_X.Name=\"v\",Key2=\"w\""},
        {"KALIX_X.Name=\"v\"", "root/kalix:KALIX_X.Name=\"v\""},
        {"interop:KALIX_X", "interop:KALIX_X"},
        {"root/kalix:KALIX_X.N=5,S=-3,B=TRUE", "root/kalix:KALIX_X.N=5,S=-3,B=TRUE"},
        {"root/kalix:KALIX_X.Name=\"a\\\\b\\\"c\"", "root/kalix:KALIX_X.Name=\"a\\\\b\\\"c\""},
        {"root/kalix:KALIX_L.Antecedent=root/kalix:KALIX_A.Name=\"a\",X=\"1\",Dependent=root/kalix:KALIX_B.Name=\"b\"",
         "root/kalix:KALIX_L.Antecedent=root/kalix:KALIX_A.Name=\"a\",X=\"1\",Dependent=root/kalix:KALIX_B.Name=\"b\""},
        {"root/kalix:KALIX_L.Antecedent=\"root/kalix:KALIX_A.Name=\\\"a\\\"\"",
         "root/kalix:KALIX_L.Antecedent=root/kalix:KALIX_A.Name=\"a\""},
        {"//host/root/kalix:KALIX_X.Name=\"v\"", "//host/root/kalix:KALIX_X.Name=\"v\""},
    };
    for (auto &c : cases) {
        std::string err;
        auto p = parsePath(c.text, "root/kalix", &err);
        ASSERT_TRUE(p) << c.text << ": " << err;
        EXPECT_EQ(p->toString(), c.canonical) << c.text;
        // the broker's toString is the same text
        Scope s;
        // Turns the parsed data into a broker object, so that the function table's toString is
        // held to the same text as PathData's own.
        CMPIObjectPath *op = newObjectPath(*p);
        EXPECT_EQ(chars(op->ft->toString(op, nullptr)), c.canonical);
    }
    // Index 5 is the association with two references; inserting a case before it in the table
    // would make this pick another path.
    auto ref = parsePath(cases[5].text, "root/kalix", nullptr);
    ASSERT_TRUE(ref);
    const Value *ante = ref->key("Antecedent");
    // The type and the pointer are tested before the nested path is read, since a failed lookup
    // gives null and the next line would dereference it.
    ASSERT_TRUE(ante && ante->type == CMPI_ref && ante->ref);
    EXPECT_EQ(ante->ref->keys.size(), 2u);   // Name and X stay with the nested path
}

TEST(PathText, MalformedPathsAreRefusedWithAReason) {
    // The list covers an empty class name, an empty key list, a key without "=" or without a
    // value, a quote left open, text after the closing quote, a bare word as a value, a class name
    // starting with a digit, and a blank where the dot belongs.
    for (const char *bad : {"", ":KALIX_X", "root/kalix:", "KALIX_X.", "KALIX_X.Name", "KALIX_X.Name=",
                            "KALIX_X.Name=\"open", "KALIX_X.Name=\"a\"x", "KALIX_X.Name=bogus value",
                            "1abc", "KALIX_X Name=\"a\""}) {
        std::string err;
        EXPECT_FALSE(parsePath(bad, "root/kalix", &err)) << bad;
        EXPECT_NE(err.find("malformed object path"), std::string::npos) << bad;
    }
}

struct FilterCase {
    const char *name;
    std::vector<std::string> filter;   // empty with noFilter
    bool noFilter;
    bool kept;
};

// After setPropertyFilter a property outside the list is accepted but not
// kept; keys of the path always are.
TEST_F(BrokerTest, PropertyFilterKeepsListedAndKeyPropertiesOnly) {
    // "size" matches "Size" because filter names ignore case. An empty list and no list are
    // opposites: with {} and noFilter false, Label is dropped, while a null list lets it through.
    // Name is kept without being listed because it is a key of the path.
    const FilterCase cases[] = {
        {"Size", {"Size"}, false, true},        {"size", {"Size"}, false, true},
        {"Label", {"Size"}, false, false},      {"Name", {"Size"}, false, true},   // key of the path
        {"Label", {}, false, false},            {"Label", {}, true, true},
    };
    for (auto &c : cases) {
        CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", nullptr);
        p->ft->addKey(p, "Name", reinterpret_cast<const CMPIValue *>("a"), CMPI_chars);
        CMPIInstance *ci = B()->eft->newInstance(B(), p, nullptr);
        // The array ends with a null pointer, which is how the broker finds its end. The entries
        // borrow their characters from c.filter, which lives as long as the loop.
        std::vector<const char *> list;
        for (auto &f : c.filter) list.push_back(f.c_str());
        list.push_back(nullptr);
        ci->ft->setPropertyFilter(ci, c.noFilter ? nullptr : list.data(), nullptr);
        CMPIValue v;
        v.uint64 = 3;
        // The provider gets CMPI_RC_OK even when the property is dropped, so whether it was kept
        // can be learned only by reading it back.
        EXPECT_EQ(ci->ft->setProperty(ci, c.name, &v, CMPI_uint64).rc, CMPI_RC_OK) << c.name;
        CMPIStatus st;
        ci->ft->getProperty(ci, c.name, &st);
        EXPECT_EQ(st.rc == CMPI_RC_OK, c.kept) << c.name;
        EXPECT_EQ(toInstanceData(ci).property(c.name) != nullptr, c.kept) << c.name;
    }
}

TEST_F(BrokerTest, InstancePropertiesAndTheirPath) {
    CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", nullptr);
    CMPIInstance *ci = B()->eft->newInstance(B(), p, nullptr);
    CMPIStatus st;
    ci->ft->getProperty(ci, "Nothing", &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    ci->ft->setProperty(ci, "S", reinterpret_cast<const CMPIValue *>("x"), CMPI_chars);
    // A null value pointer still makes a property. It counts in the total of 2 and reads back in
    // the state CMPI_nullValue, unlike "Nothing" above, which gives an error status.
    ci->ft->setProperty(ci, "N", nullptr, CMPI_uint16);   // null value
    EXPECT_EQ(ci->ft->getPropertyCount(ci, nullptr), 2u);
    CMPIString *name = nullptr;
    // Index 1 is the second property set, so positions follow the order of the setProperty calls.
    CMPIData d = ci->ft->getPropertyAt(ci, 1, &name, nullptr);
    EXPECT_EQ(chars(name), "N");
    EXPECT_EQ(d.state, CMPI_nullValue);
    CMPIObjectPath *q = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", nullptr);
    q->ft->addKey(q, "Name", reinterpret_cast<const CMPIValue *>("k"), CMPI_chars);
    // The instance was made from a path without keys. After this call its path must carry Name, as
    // the text of the path it returns shows.
    ci->ft->setObjectPath(ci, q);
    CMPIObjectPath *got = ci->ft->getObjectPath(ci, &st);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(chars(got->ft->toString(got, nullptr)), "root/kalix:KALIX_X.Name=\"k\"");
    got->ft->release(got);   // a path the caller releases
    p->ft->release(p);
}

TEST_F(BrokerTest, ArraysStoreElementsWithoutCopyAndReleaseOnlyThemselves) {
    CMPIStatus st;
    CMPIArray *a = B()->eft->newArray(B(), 2, CMPI_string, &st);
    CMPIArray *b = B()->eft->newArray(B(), 1, CMPI_stringA, &st);   // the array flag is accepted
    EXPECT_EQ(a->ft->getSimpleType(a, nullptr), CMPI_string);
    EXPECT_EQ(b->ft->getSimpleType(b, nullptr), CMPI_string);
    CMPIValue v;
    v.string = B()->eft->newString(B(), "shared", nullptr);
    EXPECT_EQ(a->ft->setElementAt(a, 0, &v, CMPI_string).rc, CMPI_RC_OK);
    EXPECT_EQ(b->ft->setElementAt(b, 0, &v, CMPI_string).rc, CMPI_RC_OK);
    EXPECT_EQ(a->ft->setElementAt(a, 1, reinterpret_cast<const CMPIValue *>("chars"), CMPI_chars).rc,
              CMPI_RC_OK);
    // Both arrays return the very pointer that was stored, so setting an element neither clones
    // the string nor hands it over to the array.
    EXPECT_EQ(a->ft->getElementAt(a, 0, nullptr).value.string, b->ft->getElementAt(b, 0, nullptr).value.string);
    a->ft->release(a);
    // the element outlives the array it was in
    EXPECT_EQ(chars(b->ft->getElementAt(b, 0, nullptr).value.string), "shared");
    CMPIValue n;
    n.uint16 = 1;
    // The array was made as CMPI_stringA but holds plain strings, so a uint16 element is refused
    // with a type mismatch.
    EXPECT_EQ(b->ft->setElementAt(b, 0, &n, CMPI_uint16).rc, CMPI_RC_ERR_TYPE_MISMATCH);
    // The array has one element, so index 5 is out of range and has to be reported through the
    // status.
    b->ft->getElementAt(b, 5, &st);
    EXPECT_NE(st.rc, CMPI_RC_OK);
    EXPECT_EQ(b->ft->getSize(b, nullptr), 1u);
    b->ft->release(b);
    // Releasing the arrays left the string alone, so it is still the test's to release, once.
    v.string->ft->release(v.string);
}

TEST_F(BrokerTest, ArrayPropertiesAreCopiedIntoTheInstance) {
    CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", nullptr);
    CMPIInstance *ci = B()->eft->newInstance(B(), p, nullptr);
    CMPIArray *a = B()->eft->newArray(B(), 2, CMPI_uint64A, nullptr);
    CMPIValue e;
    e.uint64 = 10;
    a->ft->setElementAt(a, 0, &e, CMPI_uint64);
    e.uint64 = 20;
    a->ft->setElementAt(a, 1, &e, CMPI_uint64);
    CMPIValue v;
    v.array = a;
    ci->ft->setProperty(ci, "Sizes", &v, CMPI_uint64A);
    // Released before the property is read, so the values 10 and 20 must have been copied into the
    // instance by setProperty.
    a->ft->release(a);
    CMPIData d = ci->ft->getProperty(ci, "Sizes", nullptr);
    ASSERT_EQ(d.type, CMPI_uint64A);
    ASSERT_EQ(d.value.array->ft->getSize(d.value.array, nullptr), 2u);
    EXPECT_EQ(d.value.array->ft->getElementAt(d.value.array, 1, nullptr).value.uint64, 20u);
}

// Up to four elements are kept in place, more on the heap: every size reads back alike, through
// a clone too, and into an instance.
TEST_F(BrokerTest, ArraysOfAnySizeKeepEveryElement) {
    // 4 is the last size kept in place and 5 the first on the heap; 0 checks that an empty array
    // can be cloned and stored as a property as well.
    for (CMPICount n : {0u, 1u, 4u, 5u, 9u, 40u}) {
        SCOPED_TRACE(n);
        CMPIArray *a = B()->eft->newArray(B(), n, CMPI_uint32, nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIValue e;
            // Element i holds 1000 + i, so a lost, repeated or shifted element shows up as a wrong
            // number, and a zeroed one cannot pass for the first.
            e.uint32 = 1000 + i;
            ASSERT_EQ(a->ft->setElementAt(a, i, &e, CMPI_uint32).rc, CMPI_RC_OK);
        }
        CMPIArray *c = a->ft->clone(a, nullptr);
        a->ft->release(a);   // the clone has elements of its own
        ASSERT_EQ(c->ft->getSize(c, nullptr), n);
        for (CMPICount i = 0; i < n; ++i)
            EXPECT_EQ(c->ft->getElementAt(c, i, nullptr).value.uint32, 1000 + i);
        CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_X", nullptr);
        CMPIInstance *ci = B()->eft->newInstance(B(), p, nullptr);
        CMPIValue v;
        v.array = c;
        ci->ft->setProperty(ci, "Counts", &v, CMPI_uint32A);
        c->ft->release(c);
        const kalix::cimom::InstanceData d = kalix::cimom::toInstanceData(ci);
        const kalix::cimom::Value *got = d.property("Counts");
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->elems.size(), n);
        for (CMPICount i = 0; i < n; ++i) EXPECT_EQ(got->elems[i].asUint(), 1000u + i);
        ci->ft->release(ci);
        p->ft->release(p);
    }
}

TEST_F(BrokerTest, ObjectsLiveUntilReleasedOrTheScopeEnds) {
    ObjectStats before = objectStats();
    {
        Scope inner;
        // Two strings take the two ways out: this one is released by hand and counts in
        // releasedByCaller, and the one named "left" is freed by the inner scope and counts in
        // freedAtEnd. Exactly one more in each shows that the released string is not freed again
        // at the end.
        CMPIString *released = B()->eft->newString(B(), "r", nullptr);
        B()->eft->newString(B(), "left", nullptr);
        released->ft->release(released);
        EXPECT_EQ(objectStats().releasedByCaller, before.releasedByCaller + 1);
    }
    ObjectStats after = objectStats();
    EXPECT_EQ(after.freedAtEnd, before.freedAtEnd + 1);
    EXPECT_EQ(after.live, before.live);
}

TEST_F(BrokerTest, DateTimesInCimForm) {
    CMPIStatus st;
    // The third argument chooses an interval. Its text ends in ":000", where a point in time ends
    // in a signed offset from UTC in minutes.
    CMPIDateTime *zero = B()->eft->newDateTimeFromBinary(B(), 0, 1, &st);
    EXPECT_TRUE(zero->ft->isInterval(zero, nullptr));
    EXPECT_EQ(chars(zero->ft->getStringFormat(zero, nullptr)), "00000000000000.000000:000");
    // 86400 seconds in microseconds is one day after the start of 1970, and the extra 5 shows up
    // as the last digit of the fraction, .000005.
    CMPIDateTime *day = B()->eft->newDateTimeFromBinary(B(), 86400ULL * 1000000ULL + 5, 0, &st);
    EXPECT_EQ(chars(day->ft->getStringFormat(day, nullptr)), "19700102000000.000005+000");
    CMPIDateTime *now = B()->eft->newDateTime(B(), &st);
    std::string text = chars(now->ft->getStringFormat(now, nullptr));
    // 14 digits of date and time, a dot, 6 digits of microseconds, a sign and 3 digits of offset
    // make 25 characters.
    EXPECT_EQ(text.size(), 25u);
    CMPIDateTime *back = B()->eft->newDateTimeFromChars(B(), text.c_str(), &st);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ft->getBinaryFormat(back, nullptr), now->ft->getBinaryFormat(now, nullptr));
    // One o'clock at an offset of 60 minutes east is midnight UTC, so the binary form must be 0.
    // An offset that was ignored would give 3600000000.
    CMPIDateTime *east = B()->eft->newDateTimeFromChars(B(), "19700101010000.000000+060", &st);
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(east->ft->getBinaryFormat(east, nullptr), 0u);
    EXPECT_EQ(B()->eft->newDateTimeFromChars(B(), "not a date", &st), nullptr);
    EXPECT_NE(st.rc, CMPI_RC_OK);
}

TEST_F(BrokerTest, ArgumentsAndContext) {
    CMPIStatus st;
    CMPIArgs *a = B()->eft->newArgs(B(), &st);
    CMPIValue v;
    v.uint32 = 9;
    a->ft->addArg(a, "Count", &v, CMPI_uint32);
    // Argument names, like keys and properties, are found in any case.
    EXPECT_EQ(a->ft->getArg(a, "count", &st).value.uint32, 9u);
    a->ft->getArg(a, "Other", &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    EXPECT_EQ(a->ft->getArgCount(a, nullptr), 1u);
    // newContext puts the namespace in as the CMPIInitNameSpace entry; entries a caller adds later
    // stand beside it.
    CMPIContext *ctx = newContext("interop");
    CMPIData d = ctx->ft->getEntry(ctx, CMPIInitNameSpace, &st);
    EXPECT_EQ(chars(d.value.string), "interop");
    ctx->ft->addEntry(ctx, "Mine", &v, CMPI_uint32);
    EXPECT_EQ(ctx->ft->getEntry(ctx, "Mine", nullptr).value.uint32, 9u);
}

TEST_F(BrokerTest, SelectExpressionGivesItsQuery) {
    CMPIStatus st;
    CMPISelectExp *se = B()->eft->newSelectExp(B(), "SELECT * FROM CIM_InstCreation", "WQL", nullptr, &st);
    ASSERT_NE(se, nullptr);
    CMPIString *q = se->ft->getString(se, &st);
    EXPECT_EQ(chars(q), "SELECT * FROM CIM_InstCreation");
    q->ft->release(q);
}

TEST_F(BrokerTest, ClassHierarchyFromTheTableAndRegistrations) {
    // A class missing from the table is itself and nothing more. The last row looks up both names
    // in lower case and expects an ancestor above the direct parent.
    struct Case {
        const char *cls, *type;
        bool isA;
    } cases[] = {
        {"KALIX_StorageVolume", "KALIX_StorageVolume", true},
        {"KALIX_StorageVolume", "CIM_StorageVolume", true},
        {"KALIX_StorageVolume", "CIM_ManagedElement", true},
        {"KALIX_StorageVolume", "CIM_ComputerSystem", false},
        {"KALIX_NotInTable", "KALIX_NotInTable", true},
        {"KALIX_NotInTable", "CIM_ManagedElement", false},
        {"kalix_storagevolume", "cim_storageextent", true},
    };
    for (auto &c : cases) {
        CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", c.cls, nullptr);
        EXPECT_EQ(B()->eft->classPathIsA(B(), p, c.type, nullptr) != 0, c.isA) << c.cls << " " << c.type;
    }
    // The registration names only the direct parent. CIM_LogicalDevice is reached by going on from
    // CIM_StorageExtent, so added classes join the hierarchy that is already there.
    kalixCimomAddClass("KALIX_Registered", "CIM_StorageExtent");
    CMPIObjectPath *p = B()->eft->newObjectPath(B(), "root/kalix", "KALIX_Registered", nullptr);
    EXPECT_TRUE(B()->eft->classPathIsA(B(), p, "CIM_LogicalDevice", nullptr));
    CMPIInstance *ci = B()->eft->newInstance(B(), p, nullptr);
    // isOfType answers both for the kind of CMPI object and for the CIM class of the instance, so
    // the same call accepts two sorts of name.
    EXPECT_TRUE(B()->eft->isOfType(B(), ci, "CMPIInstance", nullptr));
    EXPECT_TRUE(B()->eft->isOfType(B(), ci, "CIM_StorageExtent", nullptr));
    EXPECT_FALSE(B()->eft->isOfType(B(), ci, "CMPIObjectPath", nullptr));
    EXPECT_EQ(chars(B()->eft->getType(B(), p, nullptr)), "CMPIObjectPath");
    // Each class is the other's parent, so following parents from either one would go round for
    // ever without a stop. The test passes only if the lookup ends.
    addClass("KALIX_LoopA", "KALIX_LoopB");
    addClass("KALIX_LoopB", "KALIX_LoopA");
    EXPECT_FALSE(classIsA("KALIX_LoopA", "CIM_ManagedElement"));   // ends, answers no
}

// The hierarchy is the schema's: every class the schema derives from a CIM class is
// that class, and a CIM_ManagedElement unless it is an association or an indication,
// as a real CIMOM with the schema loaded answers.
TEST(BrokerSchema, EveryClassOfTheSchemaIsItsParentAndAManagedElement) {
    std::ifstream mof(std::string(KALIX_SOURCE_DIR) + "/schema/KALIX_Schema.mof");
    ASSERT_TRUE(mof.good());
    int derived = 0;
    // Set by the qualifier lines that come before a class and put back to true after each class,
    // so an association does not affect the class that follows it.
    bool element = true;   // not an association or an indication
    for (std::string line; std::getline(mof, line);) {
        std::istringstream words(line);
        std::string first, cls, colon, parent;
        words >> first;
        if (first == "[Association]" || first == "[Indication]") element = false;
        if (first != "class") continue;
        // Relies on blanks around the colon: "class KALIX_A : CIM_B" gives the words KALIX_A, ":"
        // and CIM_B. Where the third word is anything else the class counts as having no parent
        // and must not be a CIM_ManagedElement.
        words >> cls >> colon >> parent;
        if (colon != ":") parent.clear();
        if (parent.empty()) {
            EXPECT_FALSE(classIsA(cls, "CIM_ManagedElement")) << cls;
        } else {
            ++derived;
            EXPECT_TRUE(classIsA(cls, parent)) << cls << " " << parent;
            EXPECT_EQ(classIsA(cls, "CIM_ManagedElement"), element) << cls;
            // Asked the other way round as well, since a lookup that answered yes to any related
            // pair would pass the checks above.
            EXPECT_FALSE(classIsA(parent, cls)) << cls;
        }
        element = true;
    }
    // Without this the test would pass on a schema in which the loop recognised no derived class.
    EXPECT_GT(derived, 0);
    // a few that the CIM schema itself decides
    EXPECT_TRUE(classIsA("KALIX_DiskExtent", "CIM_LogicalDevice"));
    EXPECT_TRUE(classIsA("KALIX_HostedConcretePool", "CIM_Component"));
    EXPECT_TRUE(classIsA("KALIX_AlertIndication", "CIM_Indication"));
    EXPECT_TRUE(classIsA("CIM_InstCreation", "CIM_Indication"));
    EXPECT_FALSE(classIsA("KALIX_DiskExtent", "CIM_StorageVolume"));
    EXPECT_FALSE(classIsA("KALIX_HostedConcretePool", "CIM_Dependency"));
}

TEST(BrokerServices, ResolveFileNameGivesAMallocedLibraryName) {
    char *n = B()->xft->resolveFileName("KALIX_StorageVolume");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "libKALIX_StorageVolume.so");
    std::free(n);
    // Names with a slash or a dot, and the empty name, give null rather than a file name, so a
    // class name cannot lead to a path outside the usual library name pattern.
    for (const char *bad : {"../evil", "a/b", "", "x.so"}) EXPECT_EQ(B()->xft->resolveFileName(bad), nullptr) << bad;
    EXPECT_EQ(B()->xft->resolveFileName(nullptr), nullptr);
}

TEST(BrokerServices, CapabilitiesHoldOSEncapsulationUnlessTurnedOff) {
    EXPECT_TRUE(B()->bft->brokerCapabilities & CMPI_MB_OSEncapsulationSupport);
    // The capability bits follow the setting while the broker is in use, so they are read afresh
    // after each change. The setting is turned on again below for the tests that run later in the
    // process.
    setOSEncapsulation(false);
    EXPECT_FALSE(B()->bft->brokerCapabilities & CMPI_MB_OSEncapsulationSupport);
    setOSEncapsulation(true);
    EXPECT_TRUE(B()->bft->brokerCapabilities & CMPI_MB_OSEncapsulationSupport);
    EXPECT_NE(B()->mft, nullptr);
    void *m = B()->mft->cmpiMalloc(B(), 8);
    B()->mft->cmpiFree(B(), m);
}

// flag is written and read with mutex held; cond tells the waiting side that it has changed.
struct ThreadState {
    void *mutex;
    void *cond;
    bool flag = false;
    std::atomic<int> runs{0};
};

// Runs on the new thread. It returns its own argument so that the test can check that joinThread
// delivers the thread's result.
void *setFlag(void *arg) {
    auto *s = static_cast<ThreadState *>(arg);
    B()->xft->lockMutex(s->mutex);
    s->flag = true;
    B()->xft->signalCondition(s->cond);
    B()->xft->unlockMutex(s->mutex);
    return s;
}

TEST(BrokerServices, ThreadsMutexesAndConditions) {
    ThreadState s;
    s.mutex = B()->xft->newMutex(0);
    s.cond = B()->xft->newCondition(0);
    // Taken before the thread starts, so setFlag cannot change the flag until condWait lets go of
    // the mutex. The signal therefore cannot fall between testing the flag and starting to wait,
    // and the loop around the wait deals with wake-ups that come without the flag.
    B()->xft->lockMutex(s.mutex);
    void *t = B()->xft->newThread(setFlag, &s, 0);
    ASSERT_NE(t, nullptr);
    while (!s.flag) B()->xft->condWait(s.cond, s.mutex);
    B()->xft->unlockMutex(s.mutex);
    void *ret = nullptr;
    EXPECT_EQ(B()->xft->joinThread(t, &ret), 0);
    EXPECT_EQ(ret, &s);
    B()->xft->destroyCondition(s.cond);
    B()->xft->destroyMutex(s.mutex);

    unsigned int key;
    ASSERT_EQ(B()->xft->createThreadKey(&key, nullptr), 0);
    int value = 3;
    // The key stores just the pointer; the same address must come back on this thread.
    B()->xft->setThreadSpecific(key, &value);
    EXPECT_EQ(B()->xft->getThreadSpecific(key), &value);
    B()->xft->destroyThreadKey(key);
}

int gOnceRuns = 0;
void onceInit() { ++gOnceRuns; }

TEST(BrokerServices, ThreadOnceRunsOnce) {
    // The control variable starts at 0 and must be the same one in both calls, because it is what
    // records that onceInit has run.
    int once = 0;
    B()->xft->threadOnce(&once, onceInit);
    B()->xft->threadOnce(&once, onceInit);
    EXPECT_EQ(gOnceRuns, 1);
}

double secondsOf(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A minute-long wait passes in a fraction of a second under a small scale.
TEST(BrokerServices, TimeScaleShortensSleepsAndTimedWaits) {
    // The scale applies to the whole process, so it is saved here and put back at the end;
    // otherwise later tests would run with shortened waits.
    double old = timeScale();
    setTimeScale(0.001);
    auto t0 = std::chrono::steady_clock::now();
    // 60000 ms at a scale of 0.001 is 60 ms. The lower bound of 0.05 s shows that it really slept,
    // and the upper bound of 2 s leaves room for a busy machine.
    B()->xft->threadSleep(60000);
    double slept = secondsOf(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(slept, 0.05);
    EXPECT_LT(slept, 2.0);

    void *m = B()->xft->newMutex(0);
    void *c = B()->xft->newCondition(0);
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The deadline is a point in time, not a length, so 60 seconds are added to the present time.
    // Microseconds become nanoseconds by the factor 1000. The wait is expected to shrink to about
    // 60 ms, as the sleep did.
    struct timespec deadline = {tv.tv_sec + 60, tv.tv_usec * 1000L};
    B()->xft->lockMutex(m);
    t0 = std::chrono::steady_clock::now();
    // Nothing signals c, so the wait can end properly only with ETIMEDOUT. The mutex has to be
    // held on entry and is held again on return, which is why it is unlocked afterwards.
    int rc = B()->xft->timedCondWait(c, m, &deadline);
    double waited = secondsOf(std::chrono::steady_clock::now() - t0);
    B()->xft->unlockMutex(m);
    EXPECT_EQ(rc, ETIMEDOUT);
    EXPECT_GE(waited, 0.05);
    EXPECT_LT(waited, 2.0);
    B()->xft->destroyCondition(c);
    B()->xft->destroyMutex(m);
    // A negative scale is ignored and the previous 0.001 stays in force.
    setTimeScale(-1);   // refused
    EXPECT_DOUBLE_EQ(timeScale(), 0.001);
    setTimeScale(old);
}

TEST(BrokerServices, LogAndTraceLinesKeepIdAndComponent) {
    // The log is shared by the process, so it is emptied first; lines from earlier tests would
    // upset the exact count of 2.
    clearLog();
    setLogRank(0);
    setTraceLevel(-1);
    Scope s;
    CMPIString *str = B()->eft->newString(B(), "the message", nullptr);
    // The message can be given as a broker string, as here, or as plain characters, as in the
    // trace call after it; the argument not used is null. Both must end up in the text field.
    B()->eft->logMessage(B(), CMPI_SEV_ERROR, "CMPIError raised by provider", nullptr, str);
    B()->eft->trace(B(), CMPI_LEV_VERBOSE, "KALIX_Component", "debug text", nullptr);
    setLogRank(3);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].trace);
    EXPECT_EQ(lines[0].severity, CMPI_SEV_ERROR);
    EXPECT_EQ(lines[0].id, "CMPIError raised by provider");
    EXPECT_EQ(lines[0].text, "the message");
    EXPECT_NE(lines[0].line.find("ERROR [CMPIError raised by provider] the message"), std::string::npos);
    EXPECT_TRUE(lines[1].trace);
    // For a trace line the severity field holds the trace level, so the trace flag has to be
    // looked at before the number is interpreted.
    EXPECT_EQ(lines[1].severity, CMPI_LEV_VERBOSE);
    EXPECT_EQ(lines[1].id, "KALIX_Component");
    EXPECT_NE(lines[1].line.find("TRACE3 [KALIX_Component] debug text"), std::string::npos);
}

struct ArgCase {
    const char *text;
    CMPIType type;
    const char *asText;   // Value::text of the result
};

TEST(TypedArguments, ParseEveryType) {
    // Only the first colon ends the type, so "a:b" stays whole. "L=uint16[]:" is an empty list,
    // while "Z=uint32" without a colon is a null value. The backslash in the list case keeps its
    // comma inside the second element.
    const ArgCase ok[] = {
        {"Name=string:a:b", CMPI_string, "a:b"},
        {"On=boolean:true", CMPI_boolean, "TRUE"},
        {"N=uint8:255", CMPI_uint8, "255"},
        {"N=uint64:18446744073709551615", CMPI_uint64, "18446744073709551615"},
        {"N=sint8:-128", CMPI_sint8, "-128"},
        {"N=sint64:-5", CMPI_sint64, "-5"},
        {"R=real64:1.5", CMPI_real64, "1.5"},
        {"D=datetime:20240102030405.000006+000", CMPI_dateTime, "20240102030405.000006+000"},
        {"P=ref:KALIX_X.Name=\"v\"", CMPI_ref, "root/kalix:KALIX_X.Name=\"v\""},
        {"L=string[]:a,b\\,c", CMPI_stringA, "a,b,c"},
        {"L=uint16[]:", CMPI_uint16A, ""},
        {"Z=uint32", CMPI_uint32, "NULL"},
    };
    for (auto &c : ok) {
        std::string err;
        auto p = parseTypedArgument(c.text, "root/kalix", &err);
        ASSERT_TRUE(p) << c.text << ": " << err;
        EXPECT_EQ(p->value.type, c.type) << c.text;
        EXPECT_EQ(p->value.text(), c.asText) << c.text;
    }
    // The text "a,b,c" would look the same for three elements, so the elements are counted: "a"
    // and "b,c".
    auto list = parseTypedArgument("L=string[]:a,b\\,c", "root/kalix", nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->value.elems.size(), 2u);
    // Semicolons separate the class from its properties and the properties from each other, which
    // leaves the comma free for the elements of Names. Each property is a typed argument in
    // itself.
    auto goal = parseTypedArgument("Goal=instance:KALIX_X;P=uint16:3;Names=string[]:a,b", "root/kalix", nullptr);
    ASSERT_TRUE(goal);
    ASSERT_EQ(goal->value.type, CMPI_instance);
    ASSERT_NE(goal->value.inst, nullptr);
    EXPECT_EQ(goal->value.inst->path.className, "KALIX_X");
    ASSERT_NE(goal->value.inst->property("P"), nullptr);
    EXPECT_EQ(goal->value.inst->property("P")->type, CMPI_uint16);
    EXPECT_EQ(goal->value.inst->property("P")->text(), "3");
    EXPECT_EQ(goal->value.inst->property("Names")->text(), "a,b");
    // The integers lie just outside their types: 256 and -1 for uint8, 128 for sint8. The range
    // also applies within an instance, where 300 is refused for P. Other cases lack a name, an
    // equals sign or a class, or use an unknown type, NaN, a shortened date or an array of
    // instances.
    for (const char *bad : {"N=uint8:256", "N=uint8:-1", "N=sint8:128", "N=uint32:x", "B=boolean:maybe",
                            "T=nosuch:1", "=string:a", "noequals", "R=real32:nan", "D=datetime:2024",
                            "P=ref:bad path", "1x=string:a", "G=instance:", "G=instance:KALIX_X;P=uint8:300",
                            "G=instance[]:KALIX_X"}) {
        std::string err;
        EXPECT_FALSE(parseTypedArgument(bad, "root/kalix", &err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
}

}  // namespace
