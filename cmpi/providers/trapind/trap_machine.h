/*
 * trap_machine.h - the trap indication machine that the alert and quota
 * indication providers share: it subscribes its trap numbers at the trap
 * listener at the first filter activation and unsubscribes them at the last,
 * the listener's callback queues a record of each trap, and one delivery
 * thread turns the queue into indications while indications are enabled.
 *
 * Locks, always taken in this order: the activation mutex (activations,
 * deactivations and the cleanup, one at a time) and then the machine mutex
 * (the machine's fields and the queue). The delivery thread and the
 * listener's callback take only the machine mutex, and the thread holds it
 * only to take traps off the queue; a stop waits for the thread with the
 * activation mutex alone held, so it never waits on a thread that waits for
 * it. Each trap is checked, built and delivered with no lock held.
 *
 * A trap counts only when it comes from an address of a managed filer
 * (findTrapSenderFiler); others are dropped with a trace.
 */
#ifndef KALIX_TRAPIND_TRAP_MACHINE_H
#define KALIX_TRAPIND_TRAP_MACHINE_H

#include <provkit.h>
#include <trapdefs.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace kvr::trapind {

// Releases a status's message and clears it.
inline void dropStatus(CMPIStatus &st) {
    if (st.msg != nullptr)
        st.msg->ft->release(st.msg);
    st = CMPIStatus{CMPI_RC_OK, nullptr};
}

// The storage OS trap table both providers read: rows {number, event name},
// sorted by number with the rows of one number next to each other, ended by
// a row whose event name is NULL.
struct TrapRow {
    int trap_num;
    const char *message_id;
};
extern const TrapRow trap_list[];

// The distinct numbers of trap_list in table order: each is subscribed once,
// so that one trap gives one alert.
std::span<const long> alertTrapNumbers();

// One received trap as a provider keeps it; the provider derives its own.
struct QueuedTrap {
    virtual ~QueuedTrap() = default;
    long number = 0;
    std::string sender;   // the sending agent's address
};

struct MachineSpec {
    const char *className;            // "KALIX_AlertIndication"
    std::span<const long> traps;      // subscription order
    SNMP_TRAP_CBFPTR handler;         // the library's listener callback
    // The indication of one trap from a managed filer (the copy of that filer
    // is handed in), or NULL to drop it; the status says why.
    CMPIInstance *(*build)(const CMPIBroker *broker, const CMPIObjectPath *nsPath,
                           const QueuedTrap &trap, const Filer &filer, CMPIStatus *status);
};

class TrapMachine {
public:
    explicit TrapMachine(const MachineSpec &spec) : spec_(spec) {}
    TrapMachine(const TrapMachine &) = delete;
    TrapMachine &operator=(const TrapMachine &) = delete;

    // First-call initialisation: loads the trap listener. A failure is logged
    // and leaves the machine refusing every filter.
    void init(const CMPIBroker *broker);

    CMPIStatus authorize(const CMPIBroker *broker, const CMPIObjectPath *classPath);
    CMPIStatus activate(const CMPIBroker *broker, const CMPIContext *context,
                        const CMPIObjectPath *classPath);
    CMPIStatus deactivate(const CMPIBroker *broker, const CMPIObjectPath *classPath);
    CMPIStatus setEnabled(const CMPIBroker *broker, bool enabled);
    // The indication cleanup: with filters active, unsubscribes, stops the
    // thread and refuses every later activation.
    void stop(const CMPIBroker *broker);

    // From the listener's callback: queues the record while filters are
    // active, else drops it. Never blocks for longer than an append.
    void enqueue(std::unique_ptr<QueuedTrap> trap);

    // For tests: traps waiting, and whether filters are active.
    std::size_t queued();
    int activations();

private:
    void raise(const CMPIBroker *broker, CMPIStatus *st, CMPIrc rc, const std::string &text);
    bool lockStarted(const CMPIBroker *broker, std::unique_lock<std::mutex> &lock, CMPIStatus *st);
    bool namespaceCheck(const CMPIBroker *broker, const CMPIObjectPath *classPath, CMPIStatus *st);
    bool subscribeAll(const CMPIBroker *broker, CMPIStatus *st);
    void unsubscribeAll(const CMPIBroker *broker, bool stopAtFailure);
    bool startThread(const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *st);
    void stopThread();
    void clearMachine();
    void deliveryMain(const CMPIBroker *broker, const CMPIContext *context);
    void deliverOne(const CMPIBroker *broker, const CMPIContext *context, const QueuedTrap &trap);

    const MachineSpec spec_;
    std::mutex activation_;           // taken before mutex_
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_ (written also under activation_ where noted).
    bool started_ = false;
    bool enabled_ = false;
    int refCount_ = 0;                // under both
    bool running_ = false;
    CMPIObjectPath *nsPath_ = nullptr;   // under both; read by the thread while it runs
    std::string nsText_;
    std::deque<std::unique_ptr<QueuedTrap>> queue_;
    // Under activation_ only.
    SNMPImpl listener_ = {};
    std::thread thread_;
};

}  // namespace kvr::trapind

#endif /* KALIX_TRAPIND_TRAP_MACHINE_H */
