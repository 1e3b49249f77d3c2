// One of several processes that change the filer file of KALIX_DATA_DIR at
// once, for the test that none of their changes is lost.
//
//   filerlist_churn PREFIX COUNT START_MS
//
// Waits until START_MS (milliseconds of the realtime clock), so that the
// processes run side by side, then makes COUNT changes in blocks of four:
// register <PREFIX><i> and <PREFIX><i+1>, change the port and password of
// <PREFIX><i+1>, remove <PREFIX><i>. Exits 0 when every change was accepted,
// else 1 after naming the first refused one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <kalix_cimom.h>
#include <provkit.h>

namespace {

std::string msgOf(const CMPIStatus &st) {
    const char *p = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
    return p != nullptr ? p : "";
}

Filer *record(const std::string &id, unsigned port, const std::string &password) {
    return newFiler(id.c_str(), "127.0.0.1", "root", password.c_str(), CX_HTTP, port, CX_FILER);
}

bool refused(const char *what, const std::string &id, const CMPIStatus &st) {
    if (st.rc == CMPI_RC_OK)
        return false;
    std::fprintf(stderr, "%s %s: rc %d %s\n", what, id.c_str(), static_cast<int>(st.rc),
                 msgOf(st).c_str());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: filerlist_churn PREFIX COUNT START_MS\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const int count = std::atoi(argv[2]);
    const auto start = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(std::strtoll(argv[3], nullptr, 10)));
    std::this_thread::sleep_until(start);

    const CMPIBroker *broker = kalixCimomBroker();
    kalix::cimom::Scope scope;
    for (int i = 0; i < count; ++i) {
        const int block = i / 4 * 4;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        switch (i % 4) {
        case 0:
        case 1: {
            const std::string id = prefix + std::to_string(i);
            st = addFilerToList(broker, record(id, 1000 + i, "pw-" + id));
            if (refused("add", id, st))
                return 1;
            break;
        }
        case 2: {
            const std::string id = prefix + std::to_string(block + 1);
            Filer *old = record(id, 1000 + block + 1, "pw-" + id);
            modifyFiler(broker, &st, old, record(id, 2000 + i, "changed-" + id));
            freeFiler(old);
            if (refused("modify", id, st))
                return 1;
            break;
        }
        default: {
            const std::string id = prefix + std::to_string(block);
            Filer *key = record(id, 0, "");
            removeFilerFromList(broker, &st, key);
            freeFiler(key);
            if (refused("remove", id, st))
                return 1;
            break;
        }
        }
    }
    return 0;
}
