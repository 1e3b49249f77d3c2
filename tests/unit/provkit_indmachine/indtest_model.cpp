// A model library with indication elements for the indication machine tests.
// It never talks to a filer: the test scripts, per filer, which elements the
// model answers from which poll on ("a=1,b=2": element a in state 1, b in
// state 2; "!": the filer fails; "": no elements). A poll is counted when the
// tick filer is enumerated, which every poll does first.
//
// The state lives in this library; the test keeps its own handle on it, so the
// machine's loads and unloads never reset it.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <provkit.h>

namespace {

struct Spec {
    bool fail = false;
    std::vector<std::pair<std::string, int>> elements;
};

struct Element {
    std::string filer;
    std::string key;
    int state;
};

struct State {
    std::mutex m;
    std::condition_variable cv;
    std::string tickFiler;
    int poll = 0;
    std::map<std::string, std::map<int, Spec>> script;   // filer -> from poll -> spec
    void (*hook)(int) = nullptr;
    std::string failKey;
    int failState = -1;
    int live = 0;
};

State &state() {
    static State s;
    return s;
}

Spec parse(const std::string &text) {
    Spec s;
    if (text == "!") {
        s.fail = true;
        return s;
    }
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        s.elements.emplace_back(item.substr(0, eq), std::stoi(item.substr(eq + 1)));
    }
    return s;
}

} // namespace

extern "C" {

// ---- the test's side ----

void indTestReset(const char *tickFiler) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.tickFiler = tickFiler != nullptr ? tickFiler : "";
    s.poll = 0;
    s.script.clear();
    s.hook = nullptr;
    s.failKey.clear();
    s.failState = -1;
}

void indTestSet(int fromPoll, const char *filerID, const char *spec) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.script[filerID][fromPoll] = parse(spec);
}

// Called on the poller's thread at the start of each poll, with its number.
void indTestSetPollHook(void (*hook)(int)) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.hook = hook;
}

// newInstanceFromIndElement fails for this key (in any state when state < 0).
void indTestFailInstance(const char *key, int failState) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.failKey = key != nullptr ? key : "";
    s.failState = failState;
}

int indTestPollCount(void) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    return s.poll;
}

// 1 once poll n has begun, 0 after millis without it.
int indTestWaitPoll(int n, int millis) {
    State &s = state();
    std::unique_lock<std::mutex> g(s.m);
    return s.cv.wait_for(g, std::chrono::milliseconds(millis), [&] { return s.poll >= n; }) ? 1 : 0;
}

// Elements handed out and not freed yet.
int indTestLiveElements(void) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    return s.live;
}

// ---- the model's side ----

KVRList *enumIndElements(const CMPIBroker *broker, const CMPIContext *, const Filer *filer, int,
                         CMPIStatus *status) {
    State &s = state();
    void (*hook)(int) = nullptr;
    int poll;
    Spec spec;
    {
        std::lock_guard<std::mutex> g(s.m);
        if (filer->mFilerID == s.tickFiler) {
            ++s.poll;
            hook = s.hook;
            s.cv.notify_all();
        }
        poll = s.poll;
        auto f = s.script.find(filer->mFilerID);
        if (f != s.script.end()) {
            auto at = f->second.upper_bound(poll);
            if (at != f->second.begin())
                spec = std::prev(at)->second;
        }
    }
    if (hook != nullptr)
        hook(poll);
    if (spec.fail) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       (std::string("filer ") + filer->mFilerID + " is unreachable").c_str());
        return nullptr;
    }
    KVRList *list = KVRList_new();
    for (const auto &[key, st] : spec.elements) {
        KVRList_append(list, new Element{filer->mFilerID, key, st});
        std::lock_guard<std::mutex> g(s.m);
        ++s.live;
    }
    clearCMPIError(broker, status);
    return list;
}

void freeIndElements(KVRList *list) {
    State &s = state();
    for (KVRListIter *p = KVRList_getFirst(list); p; p = KVRList_getNext(list, p)) {
        delete static_cast<Element *>(KVRList_getElement(p));
        std::lock_guard<std::mutex> g(s.m);
        --s.live;
    }
    KVRList_free(list, nullptr);
}

CMPIInstance *newInstanceFromIndElement(const CMPIBroker *broker, const CMPIContext *,
                                        const CMPIObjectPath *nsPath, const Filer *,
                                        void *element, CMPIStatus *status) {
    const Element *e = static_cast<const Element *>(element);
    {
        State &s = state();
        std::lock_guard<std::mutex> g(s.m);
        if (e->key == s.failKey && (s.failState < 0 || s.failState == e->state)) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "no instance for this element");
            return nullptr;
        }
    }
    CMPIObjectPath *op = createCMPIObjectPath(broker, status, nsPath, "KALIX_IndTestThing");
    if (op == nullptr)
        return nullptr;
    op->ft->addKey(op, "Name", reinterpret_cast<const CMPIValue *>(e->key.c_str()), CMPI_chars);
    op->ft->addKey(op, "SystemName", reinterpret_cast<const CMPIValue *>(e->filer.c_str()),
                   CMPI_chars);
    CMPIInstance *inst = newCMPIInstance(broker, op, status, nullptr);
    op->ft->release(op);
    if (inst == nullptr)
        return nullptr;
    CMPIUint32 st = static_cast<CMPIUint32>(e->state);
    inst->ft->setProperty(inst, "Name", reinterpret_cast<const CMPIValue *>(e->key.c_str()),
                          CMPI_chars);
    inst->ft->setProperty(inst, "SystemName", reinterpret_cast<const CMPIValue *>(e->filer.c_str()),
                          CMPI_chars);
    inst->ft->setProperty(inst, "State", reinterpret_cast<const CMPIValue *>(&st), CMPI_uint32);
    clearCMPIError(broker, status);
    return inst;
}

int compareIndElements(void *a, void *b, int keysOnly) {
    const Element *x = static_cast<const Element *>(a);
    const Element *y = static_cast<const Element *>(b);
    // Names are unique within one filer only; telling filers apart is the machine's job.
    if (x->key != y->key)
        return 0;
    return keysOnly != 0 || x->state == y->state ? 1 : 0;
}

} // extern "C"
