// A progress model for the job library's tests: getJobUpdate answers what the
// test told it for the job's parameter (by default: completed, 100 %), can
// refuse to follow a job, and can hold a poll until the test lets it go.
#include <jobkeeper.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Answer {
    int state = JOB_STATE_COMPLETED;
    unsigned short percent = 100;
    std::string failText;     // non-empty: the poll fails with it
    bool refuse = false;      // the check at registration fails
    bool held = false;        // polls wait until released
};

struct Seen {
    int calls = 0;
    int checks = 0;
    unsigned int lastPrevious = 0;
    int waiting = 0;
};

std::mutex gMutex;
std::condition_variable gWake;
std::map<std::string, Answer> gAnswers;
std::map<std::string, Seen> gSeen;

} // namespace

extern "C" {

ProviderUpdate getJobUpdate(const Filer *, const char *param, unsigned int previousPercent,
                            int checkOnly, KALIXStatus *status) {
    std::unique_lock<std::mutex> lock(gMutex);
    const std::string key = param != nullptr ? param : "";
    Answer a = gAnswers[key];
    Seen &seen = gSeen[key];
    if (checkOnly) {
        ++seen.checks;
        if (a.refuse)
            setKALIXStatus(status, 0, "test model cannot follow this job");
        return {JOB_STATE_UNKNOWN, 0};
    }
    ++seen.calls;
    seen.lastPrevious = previousPercent;
    if (a.held) {
        ++seen.waiting;
        gWake.notify_all();
        gWake.wait(lock, [&] { return !gAnswers[key].held; });
        --seen.waiting;
        a = gAnswers[key];
    }
    if (!a.failText.empty())
        setKALIXStatus(status, 0, a.failText.c_str());
    return {a.state, a.percent};
}

void jobTestSetAnswer(const char *param, int state, unsigned short percent, const char *failText) {
    std::lock_guard<std::mutex> lock(gMutex);
    Answer &a = gAnswers[param];
    a.state = state;
    a.percent = percent;
    a.failText = failText != nullptr ? failText : "";
}

void jobTestSetRefuse(const char *param, int refuse) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswers[param].refuse = refuse != 0;
}

void jobTestSetHeld(const char *param, int held) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswers[param].held = held != 0;
    gWake.notify_all();
}

// Waits until a poll of param is held (at most seconds); 1 when one is.
int jobTestWaitHeld(const char *param, int seconds) {
    std::unique_lock<std::mutex> lock(gMutex);
    return gWake.wait_for(lock, std::chrono::seconds(seconds),
                          [&] { return gSeen[param].waiting > 0; })
               ? 1
               : 0;
}

int jobTestCalls(const char *param) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gSeen[param].calls;
}

int jobTestChecks(const char *param) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gSeen[param].checks;
}

unsigned int jobTestLastPrevious(const char *param) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gSeen[param].lastPrevious;
}

// Every job completes from now on.
void jobTestReset(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswers.clear();
    gWake.notify_all();
}

} // extern "C"
