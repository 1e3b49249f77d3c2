// Status, memory and text helpers, lists, filers and instance IDs.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wbemkalixi.h"

namespace {

// These tests drive the C interface of wbemkalixi.h directly, from the status record and text
// helpers up to lists, filer records and instance IDs. Results are judged by return codes, by the
// text held in a KALIXStatus and by comparing pointers where ownership matters. The list tests
// share small helpers that build lists of heap texts and read them back as string vectors. Global
// counters record how often the copy and free callbacks run, so a test resets them just before the
// call it measures. Inputs are mostly tables of rows, with null and empty values next to the
// ordinary ones.
TEST(Status, SetCopiesTextAndClearResets) {
    KALIXStatus s = KALIX_STATUS_INIT;
    EXPECT_EQ(checkStatus(&s), 0);
    std::string src = "Insufficient memory.";
    setKALIXStatus(&s, 0, src.c_str());
    src.assign("overwritten");                       // the status keeps its own copy
    EXPECT_NE(checkStatus(&s), 0);
    ASSERT_NE(s.mErrString, nullptr);
    EXPECT_STREQ(s.mErrString, "Insufficient memory.");
    setKALIXStatus(&s, 0, "second");                 // replaces (and releases) the first text
    EXPECT_STREQ(s.mErrString, "second");
    setKALIXStatus(&s, 1, nullptr);
    EXPECT_EQ(checkStatus(&s), 0);
    EXPECT_EQ(s.mErrString, nullptr);
    setKALIXStatus(&s, 0, nullptr);                  // a failure without text is still a failure
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
    EXPECT_EQ(s.mRetCode, 1);
    EXPECT_EQ(s.mErrString, nullptr);
    EXPECT_EQ(checkStatus(nullptr), 0);
    clearKALIXStatus(nullptr);
}

TEST(StartUp, RepeatedCallsAreReady) {
    char buf[256];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(startKALIXI(buf, 255), 1);
}

std::vector<std::pair<std::string, std::string>> gMessages;
void collectDebug(const char *id, const char *text) { gMessages.emplace_back(id ? id : "", text ? text : ""); }

// The hook is global to the process, so the test installs it, posts through it and removes it
// again. Three debug messages are posted, but only the one sent while collectDebug is installed
// may arrive. That is why the size check expects exactly 1.
TEST(StartUp, DebugHookReceivesPostedMessages) {
    gMessages.clear();
    postDebugMessage("JobControl", "dropped");       // no hook yet: nothing happens
    // The second slot, for info messages, stays null, so the postInfoMessage call below has to be
    // dropped without reaching collectDebug.
    setMessageFuncs(collectDebug, nullptr);
    postDebugMessage("JobControl", "job 1 done");
    postInfoMessage("id", "no info hook installed");
    setMessageFuncs(nullptr, nullptr);
    postDebugMessage("JobControl", "after removal");
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0].first, "JobControl");
    EXPECT_EQ(gMessages[0].second, "job 1 done");
}

TEST(Text, CompareAndFilters) {
    struct Row { const char *a, *b; bool equal; };
    // The comparison is case-sensitive and keeps null apart from the empty text: two nulls are
    // equal, null and "" are not. The filer file tests rely on this to tell a missing field from
    // an empty one.
    const Row cmp[] = {{"abc", "abc", true}, {"abc", "ABC", false}, {nullptr, nullptr, true},
                       {nullptr, "", false}, {"", nullptr, false}, {"a", "ab", false}};
    for (const auto &r : cmp) EXPECT_EQ(strCompare(r.a, r.b) == 0, r.equal) << (r.a ? r.a : "NULL");

    struct FRow { const char *filter, *value; int passes; };
    // A null filter lets everything through, even a null value. A filter that is set must match
    // the whole value with the same case, so "1" rejects "10", and a null value fails it.
    const FRow filt[] = {{nullptr, "x", 1}, {nullptr, nullptr, 1}, {"1", "1", 1}, {"1", "10", 0},
                         {"Dependent", "dependent", 0}, {"x", nullptr, 0}};
    for (const auto &r : filt) EXPECT_EQ(passesStringFilter(r.filter, r.value) != 0, r.passes != 0);
}

TEST(Text, PropertyPresence) {
    const char *props[] = {"Name", "ElementName", nullptr};
    const char *empty[] = {nullptr};
    EXPECT_NE(isPropertyPresent("Name", props), 0);
    // Property names match without regard to case, unlike strCompare and passesStringFilter.
    EXPECT_NE(isPropertyPresent("elementname", props), 0);
    EXPECT_EQ(isPropertyPresent("Caption", props), 0);
    EXPECT_EQ(isPropertyPresent("Name", empty), 0);
    // A null list means no restriction, so any name counts as present. A list holding only the
    // terminator means that no property is wanted.
    EXPECT_NE(isPropertyPresent("Anything", nullptr), 0);
    EXPECT_EQ(isPropertyPresent(nullptr, props), 0);
}

TEST(Text, JoinsMakeNewTexts) {
    struct Row { const char *a, *b, *c; const char *want; };
    // The third text is optional: with null there, the first two are joined alone. A null in the
    // first or second place gives null instead of a partial text.
    const Row rows[] = {{"LUN", ":", "0x12", "LUN:0x12"},
                        {"CORVEX   LUN ", "P3KzW", nullptr, "CORVEX   LUN P3KzW"},
                        {"ig", "|", "iqn.1:a", "ig|iqn.1:a"},
                        {nullptr, ":", "x", nullptr},
                        {"x", nullptr, "y", nullptr}};
    for (const auto &r : rows) {
        char *s = newDelimitedStringCat(r.a, r.b, r.c);
        if (r.want == nullptr) EXPECT_EQ(s, nullptr);
        else { ASSERT_NE(s, nullptr); EXPECT_STREQ(s, r.want); }
        // This also runs for the rows that expect null, which kvrfree accepts.
        kvrfree(s);
    }
    char *p = prependText("KALIX_FCTargetPort.", "0a");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "KALIX_FCTargetPort.0a");
    kvrfree(p);
    EXPECT_EQ(prependText(nullptr, "x"), nullptr);
    EXPECT_EQ(prependText("x", nullptr), nullptr);
}

TEST(Memory, CallocZeroesAndRefusesOverflow) {
    unsigned char *p = static_cast<unsigned char *>(kvrcalloc(16, 4));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    kvrfree(p);
    // With a 64-bit size_t the product is (2^63 - 1) * 4 = 2^65 - 4, which does not fit, so the
    // call must return null.
    EXPECT_EQ(kvrcalloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(kvrstrdup(nullptr), nullptr);
    kvrfree(nullptr);
}

TEST(Time, GettimeofdayAndWait) {
    struct timeval a, b;
    ASSERT_EQ(kvr_gettimeofday(&a, nullptr), 0);
    waitSeconds(1);
    ASSERT_EQ(kvr_gettimeofday(&b, nullptr), 0);
    // The microsecond difference may be negative and then corrects the whole seconds. From 10 s
    // 900000 us to 12 s 0 us this gives 2 - 0.9 = 1.1 seconds.
    double elapsed = (b.tv_sec - a.tv_sec) + (b.tv_usec - a.tv_usec) / 1e6;
    // The bounds leave 10 ms of slack below the requested second and several seconds above it for
    // a busy machine.
    EXPECT_GE(elapsed, 0.99);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_GE(a.tv_usec, 0);
    EXPECT_LT(a.tv_usec, 1000000);
    EXPECT_EQ(kvr_gettimeofday(nullptr, nullptr), -1);
}

// ---- lists ------------------------------------------------------------------------------

std::vector<std::string> contents(const KVRList *l) {
    // The texts are copied into strings, so the result stays valid after the list and its elements
    // are freed.
    std::vector<std::string> v;
    for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
        v.emplace_back(static_cast<const char *>(KVRList_getElement(p)));
    return v;
}

// Every item is duplicated on the heap, so the elements can later be released with kvrfree or
// countingFree. The checks use EXPECT because ASSERT cannot be used in a function that returns a
// value.
KVRList *listOf(std::initializer_list<const char *> items) {
    KVRList *l = KVRList_new();
    for (const char *s : items) EXPECT_NE(KVRList_append(l, kvrstrdup(s)), 0);
    return l;
}

void *copyText(const void *e) { return kvrstrdup(static_cast<const char *>(e)); }
// Shared by the list tests, so it has to be set to 0 right before the call whose frees are
// counted.
int gFreed = 0;
void countingFree(void *e) { ++gFreed; kvrfree(e); }

TEST(List, AppendKeepsOrderAndRefusesNull) {
    KVRList *l = listOf({"a", "b", "c"});
    EXPECT_EQ(KVRList_append(l, nullptr), 0);
    // The list pointer serves here only as some non-null element. The call is refused for its null
    // list, so l is not stored anywhere.
    EXPECT_EQ(KVRList_append(nullptr, l), 0);
    EXPECT_EQ(KVRList_getLength(l), 3);
    EXPECT_EQ(KVRList_isEmpty(l), 0);
    EXPECT_EQ(contents(l), (std::vector<std::string>{"a", "b", "c"}));
    // The position is an optional output. When given, it must refer to the first node, which the
    // pointer comparison below confirms; passing null for it still returns the element.
    KVRListIter *pos = nullptr;
    EXPECT_STREQ(static_cast<char *>(KVRList_getFirstElement(l, &pos, nullptr)), "a");
    EXPECT_EQ(KVRList_getElement(pos), KVRList_getElement(KVRList_getFirst(l)));
    EXPECT_STREQ(static_cast<char *>(KVRList_getFirstElement(l, nullptr, nullptr)), "a");
    EXPECT_EQ(KVRList_getLength(l), 3);              // getFirstElement does not remove
    gFreed = 0;
    KVRList_free(l, countingFree);
    EXPECT_EQ(gFreed, 3);
}

// A null list reads as an empty one: length 0, no first node, no element. Callers can therefore
// pass on a list that was never made without testing it first.
TEST(List, NullAndEmptyListsAreSafe) {
    EXPECT_EQ(KVRList_getLength(nullptr), 0);
    EXPECT_NE(KVRList_isEmpty(nullptr), 0);
    EXPECT_EQ(KVRList_getFirst(nullptr), nullptr);
    EXPECT_EQ(KVRList_getFirstElement(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(KVRList_getNext(nullptr, nullptr), nullptr);
    EXPECT_EQ(KVRList_getElement(nullptr), nullptr);
    EXPECT_EQ(KVRList_removeIter(nullptr, nullptr), nullptr);
    KVRList_free(nullptr, kvrfree);
    KVRList *e = KVRList_new();
    EXPECT_NE(KVRList_isEmpty(e), 0);
    EXPECT_EQ(KVRList_getFirstElement(e, nullptr, nullptr), nullptr);
    KVRList_free(e, kvrfree);
}

TEST(List, RemoveByElementAndWhileWalking) {
    struct Row { std::vector<std::string> drop; std::vector<std::string> left; };
    // The rows remove the head, the tail, two neighbours in the middle, everything and nothing,
    // since each of these relinks the list differently.
    const Row rows[] = {{{"a"}, {"b", "c", "d"}}, {{"d"}, {"a", "b", "c"}},
                        {{"b", "c"}, {"a", "d"}}, {{"a", "b", "c", "d"}, {}}, {{}, {"a", "b", "c", "d"}}};
    for (const auto &r : rows) {
        KVRList *l = listOf({"a", "b", "c", "d"});
        KVRListIter *pos = KVRList_getFirst(l);
        std::vector<std::string> seen;
        while (pos) {
            char *e = static_cast<char *>(KVRList_getElement(pos));
            seen.emplace_back(e);
            if (std::find(r.drop.begin(), r.drop.end(), e) != r.drop.end()) {
                // removeIter unlinks the node, hands its element to the caller and moves pos on to
                // the next node. Calling getNext in this branch as well would skip an element.
                // Dropping "b" and "c" shows it: removing "b" leaves pos at "c", and removing "c"
                // leaves it at "d".
                EXPECT_EQ(KVRList_removeIter(l, &pos), e);
                // Removal passes ownership back, so the text is freed here and not by
                // KVRList_free. It has to stay alive until the comparison above is done.
                kvrfree(e);
            } else {
                pos = KVRList_getNext(l, pos);
            }
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));  // the walk visits all
        EXPECT_EQ(contents(l), r.left);
        EXPECT_EQ(KVRList_getLength(l), static_cast<int>(r.left.size()));
        KVRList_free(l, kvrfree);
    }

    KVRList *l = listOf({"x", "y"});
    char *y = static_cast<char *>(KVRList_getElement(KVRList_getNext(l, KVRList_getFirst(l))));
    // Removal by element only unlinks the text. It is freed after the second attempt, so both
    // calls receive a pointer that is still valid.
    EXPECT_NE(KVRList_remove(l, y), 0);
    EXPECT_EQ(KVRList_remove(l, y), 0);              // already gone
    kvrfree(y);
    EXPECT_EQ(contents(l), (std::vector<std::string>{"x"}));
    EXPECT_NE(KVRList_append(l, kvrstrdup("z")), 0);  // tail is right after a removal
    EXPECT_EQ(contents(l), (std::vector<std::string>{"x", "z"}));
    KVRList_free(l, kvrfree);
}

TEST(List, CopyIsDeepAndMergeMovesInOrder) {
    KVRList *l = listOf({"a", "b"});
    KVRList *c = KVRList_copy(l, copyText, kvrfree);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(contents(c), contents(l));
    // Equal contents at different addresses show that copyText ran for the elements, so both lists
    // can free their own texts.
    EXPECT_NE(KVRList_getElement(KVRList_getFirst(c)), KVRList_getElement(KVRList_getFirst(l)));
    EXPECT_EQ(KVRList_copy(nullptr, copyText, kvrfree), nullptr);

    KVRList *src = listOf({"c", "d"});
    // Merging moves the elements to the end of l in their order and leaves src empty but
    // allocated. Both lists still have to be freed.
    EXPECT_NE(KVRList_merge(l, src), 0);
    EXPECT_EQ(contents(l), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(KVRList_getLength(l), 4);
    EXPECT_NE(KVRList_isEmpty(src), 0);
    EXPECT_NE(KVRList_append(src, kvrstrdup("e")), 0);   // src still usable after the move
    EXPECT_NE(KVRList_merge(l, src), 0);
    EXPECT_EQ(contents(l).back(), "e");
    KVRList *empty = KVRList_new();
    // An empty destination takes over both texts, so c is empty afterwards and its later free
    // releases only the list itself.
    EXPECT_NE(KVRList_merge(empty, c), 0);
    EXPECT_EQ(contents(empty), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(KVRList_merge(nullptr, c), 0);
    gFreed = 0;
    KVRList_free(src, countingFree);
    EXPECT_EQ(gFreed, 0);                             // src no longer owns the moved texts
    KVRList_free(c, kvrfree);
    KVRList_free(empty, kvrfree);
    KVRList_free(l, kvrfree);
}

int gCopies = 0;
// The first two calls copy and the third returns null, which stands for running out of memory
// halfway through a list.
void *failingCopy(const void *e) { return ++gCopies == 3 ? nullptr : kvrstrdup(static_cast<const char *>(e)); }

TEST(List, FailedCopyFreesPartialCopies) {
    KVRList *l = listOf({"a", "b", "c", "d"});
    gCopies = 0;
    gFreed = 0;
    EXPECT_EQ(KVRList_copy(l, failingCopy, countingFree), nullptr);
    // "a" and "b" were copied before "c" failed, so exactly these two copies must go back through
    // the free callback. The originals stay with l.
    EXPECT_EQ(gFreed, 2);
    KVRList_free(l, kvrfree);
}

// ---- filers -----------------------------------------------------------------------------

TEST(Filer, CopyIsDeepAndFreeIsNullSafe) {
    Filer *f = newFiler("0042", "filer1", "root", "s3cret", CX_HTTPS, 443, CX_FILER);
    ASSERT_NE(f, nullptr);
    Filer *c = copyFiler(f);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->mHost, f->mHost);
    EXPECT_STREQ(c->mHost, "filer1");
    EXPECT_STREQ(c->mPwd, "s3cret");
    EXPECT_EQ(c->mComType, CX_HTTPS);
    EXPECT_EQ(c->mPort, 443u);
    EXPECT_EQ(c->mDevice, CX_FILER);
    EXPECT_EQ(copyFiler(nullptr), nullptr);
    freeFiler(nullptr);
    KVRList *l = KVRList_new();
    // From here on l owns both f and c, and freeFilers(l) releases them; freeing either one
    // separately would release it twice.
    ASSERT_NE(KVRList_append(l, f), 0);
    ASSERT_NE(KVRList_append(l, c), 0);
    // The deep copy of a filer list needs these two callbacks, the second to release finished
    // copies if a later one fails.
    KVRList *copies = KVRList_copy(l, copyFilerElement, freeFilerElement);
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(KVRList_getLength(copies), 2);
    freeFilers(copies);
    freeFilers(l);
    freeFilers(nullptr);
}

TEST(Filer, SameFiler) {
    // These records live on the stack and point at string literals, so they must not be passed to
    // freeFiler. Copying one by assignment shares its pointers, which is enough for comparing.
    Filer a{const_cast<char *>("0042"), const_cast<char *>("h1"), nullptr, nullptr, CX_HTTP, 80, CX_FILER};
    Filer b = a; b.mHost = const_cast<char *>("other");
    Filer c = a; c.mFilerID = const_cast<char *>("0043");
    Filer noId1 = a; noId1.mFilerID = nullptr;
    Filer noId2 = noId1; noId2.mPort = 81;
    EXPECT_NE(areFilersSame(&a, &b), 0);             // the filer ID decides
    EXPECT_EQ(areFilersSame(&a, &c), 0);
    // One missing ID is enough to switch to host and port. Both records have h1 and 80, so they
    // match, while ports 80 and 81 below do not.
    EXPECT_NE(areFilersSame(&noId1, &a), 0);         // without an ID: host and port
    EXPECT_EQ(areFilersSame(&noId1, &noId2), 0);
    EXPECT_EQ(areFilersSame(&a, nullptr), 0);
    EXPECT_NE(representsSameFiler("0042", &a), 0);
    // The ID must match in full; "004" is only a prefix of "0042".
    EXPECT_EQ(representsSameFiler("004", &a), 0);
    EXPECT_EQ(representsSameFiler(nullptr, &a), 0);
}

TEST(InstanceId, RoundTripsNamesWithColonsAndPluses) {
    Filer f{const_cast<char *>("118049212"), nullptr, nullptr, nullptr, CX_HTTP, 80, CX_FILER};
    // Only the first two colons separate fields, so a name may contain more of them.
    // "KALIX:118049212:RAID_4:Unmirrored" gives the ID 118049212 and the name RAID_4:Unmirrored,
    // and an empty name simply leaves the text ending in a colon.
    const char *names[] = {"RAID_4:Unmirrored", "LUN:0x1f", "user:jdoe:vol0:-", "0x12+0x4000+1",
                           "ig1|iqn.1991-05.com.x:host", "118049212", "", "::", "a+b:c+d"};
    for (const char *n : names) {
        char *id = encodeInstanceID(&f, n);
        ASSERT_NE(id, nullptr) << n;
        EXPECT_EQ(std::string(id), std::string("KALIX:118049212:") + n);
        KALIXStatus s = KALIX_STATUS_INIT;
        char *host = nullptr, *name = nullptr;
        // Starting at 99 proves that the call writes the port. It must come back as 0, because the
        // instance ID carries a filer ID and no port.
        unsigned long port = 99;
        ASSERT_EQ(getFilerAndNameFromInstanceId(&s, id, &host, &port, &name), 1) << n;
        EXPECT_EQ(checkStatus(&s), 0);
        EXPECT_STREQ(host, "118049212");
        EXPECT_STREQ(name, n);
        EXPECT_EQ(port, 0u);
        // Only id is freed, and only after host and name have been compared; neither of those is
        // released separately.
        kvrfree(id);
    }
    // A colon inside the filer ID would move the split: "KALIX:a:b:x" would read back as the ID
    // "a" with the name "b:x". The encoder therefore returns null, as it does for a missing ID or
    // filer.
    Filer bad = f; bad.mFilerID = const_cast<char *>("a:b");
    EXPECT_EQ(encodeInstanceID(&bad, "x"), nullptr);
    bad.mFilerID = nullptr;
    EXPECT_EQ(encodeInstanceID(&bad, "x"), nullptr);
    EXPECT_EQ(encodeInstanceID(nullptr, "x"), nullptr);
}

TEST(InstanceId, MalformedIdsFailThroughStatus) {
    // The rows lack both separators, lack the second one, have an empty filer ID, or are empty
    // altogether. An empty name after the second colon is accepted, as the round trip above shows.
    const char *bad[] = {"KALIX", "KALIX:123", "KALIX::name", ""};
    for (const char *b : bad) {
        // The parser takes a writable buffer, so it gets a copy instead of the literal.
        std::string copy = b;
        KALIXStatus s = KALIX_STATUS_INIT;
        char *host = nullptr, *name = nullptr;
        unsigned long port;
        EXPECT_EQ(getFilerAndNameFromInstanceId(&s, copy.data(), &host, &port, &name), 0) << b;
        EXPECT_NE(checkStatus(&s), 0);
        EXPECT_NE(s.mErrString, nullptr);
        clearKALIXStatus(&s);
    }
    KALIXStatus s = KALIX_STATUS_INIT;
    // Null outputs are passed together with a null ID, so the failure has to be reported before
    // any of them is written.
    EXPECT_EQ(getFilerAndNameFromInstanceId(&s, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
}

}  // namespace
