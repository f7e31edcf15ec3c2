// Any bytes as the poll list file: the loaded list is a well-formed list (entries 1 to 255, no
// gap, at most 255), what it writes loads again to the same list, the learned type of a unit that
// stays in the list stays with it, and polling walks the list in order and wraps.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "PollList.h"

using namespace lw;

namespace {

constexpr int kLearnedUnit = 2;
constexpr int kLearnedType = 16;

bool sameEntries(const PollList& a, const PollList& b) {
    if (a.count() != b.count())
        return false;
    for (int i = 1; i <= a.count(); ++i)
        if (a.entry(i).ID != b.entry(i).ID)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PollList list;
    // A list loaded before, with a type learned: the new load must carry it or forget it.
    list.load("1\r\n2\r\n3\r\n");
    list.setLearnedType(kLearnedUnit, kLearnedType);

    const int n = list.load({reinterpret_cast<const char*>(data), size});
    if (n != list.count() || n < 0 || n > kPollListSize)
        std::abort();
    for (int i = 1; i <= kPollListSize; ++i) {
        const TPoll& e = list.entry(i);
        if ((i <= n) != (e.ID != 0))
            std::abort();
        if (e.DispType != (e.ID == kLearnedUnit ? kLearnedType : 0))
            std::abort();
    }

    PollList again;
    if (again.load(list.fileText()) != n || !sameEntries(list, again))
        std::abort();

    for (int round = 0; round <= n; ++round) {
        const std::optional<PollList::Poll> poll = list.next();
        if (n == 0) {
            if (poll)
                std::abort();
            break;
        }
        const int index = round % n + 1;
        if (!poll || poll->address != list.entry(index).ID || poll->request[0] != poll->address)
            std::abort();
    }
    return 0;
}
