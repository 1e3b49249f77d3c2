// Memory faults for the steps of a model library. ListFault: while armed, the n-th KVRList_new
// called from a library whose file name holds a given text answers NULL (a program that uses it
// links kalix_model_faults, whose KVRList_new stands in front of the storage-access library's).
// NoPathBroker: a broker whose newObjectPath makes no path.
#pragma once

#include <cmpidt.h>
#include <cmpift.h>

#include <string>

namespace kalix::test {

class ListFault {
public:
    // Fails the (skip + 1)-th KVRList_new called from library (a part of its file name).
    explicit ListFault(std::string library, int skip = 0);
    ~ListFault();
    ListFault(const ListFault &) = delete;
    ListFault &operator=(const ListFault &) = delete;
    // Whether the failure has been dealt.
    bool hit() const;
};

// A copy of a broker whose newObjectPath answers NULL with an OK status; every other service
// is the original's.
class NoPathBroker {
public:
    explicit NoPathBroker(const CMPIBroker *original);
    NoPathBroker(const NoPathBroker &) = delete;
    NoPathBroker &operator=(const NoPathBroker &) = delete;
    const CMPIBroker *get() const { return &broker_; }
    // How many paths were refused.
    int refused() const;

private:
    CMPIBrokerEncFT eft_;
    CMPIBroker broker_;
};

} // namespace kalix::test
