/*
 * Tracks failed joins per client address and per name part, turning repeated failures into growing
 * waits, and counts each address's waiting rooms. A caller asks for the wait left before a join
 * and reports a failure afterwards; the ledger itself blocks nothing. Both kinds of failure go
 * through JoinFailures::Fail with their own free count and longest delay but one forget time.
 * Prune runs inside the failure calls, under the lock they already hold.
 */
#include "rooms/AddressLedger.h"

#include <algorithm>
#include <cmath>

namespace bv {

namespace {
constexpr double kFirstDelay = 0.1;
constexpr std::size_t kPruneAbove = 4096;
}  // namespace

void JoinFailures::Fail(double now, int free, double maxDelay, double forgetAfter) {
    // Quiet time alone doesn't reset the count: a wait longer than forgetAfter must run out first.
    if (count > 0 && now - last >= forgetAfter && now >= waitUntil) count = 0;
    ++count;
    last = now;
    if (count <= free) return;
    // With free = 3, failure 4 waits 0.1 s, failure 5 0.2 s and failure 6 0.4 s, until maxDelay
    // caps it. The exponent stops at 30.
    const double delay =
        std::min(maxDelay, kFirstDelay * std::ldexp(1.0, std::min(count - free - 1, 30)));
    waitUntil = std::max(waitUntil, now + delay);
}

AddressLedger::AddressLedger(const RoomSettings& settings)
    : free_(settings.joinFailuresFreePerAddress),
      maxDelay_(settings.joinFailureDelayMax),
      freePerName_(settings.joinFailuresFreePerName),
      maxDelayPerName_(settings.joinFailureDelayMaxPerName),
      forgetAfter_(ForgetAfter(settings)) {}

double AddressLedger::ForgetAfter(const RoomSettings& settings) {
    // A timeout of zero or less falls back to 900 seconds, so failures are still remembered.
    return settings.lobbyTimeoutSeconds > 0 ? settings.lobbyTimeoutSeconds : 900;
}

double AddressLedger::JoinWaitLeft(const std::string& address, double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up with find, since operator[] would create a record for every address that merely
    // asks.
    auto it = records_.find(address);
    return it == records_.end() ? 0 : it->second.joins.WaitLeft(now);
}

void AddressLedger::JoinFailed(const std::string& address, double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Prune(now);
    records_[address].joins.Fail(now, free_, maxDelay_, forgetAfter_);
}

std::string AddressLedger::NamePart(const std::string& foldedName) {
    std::size_t end = foldedName.size();
    while (end > 0 && foldedName[end - 1] >= '0' && foldedName[end - 1] <= '9') --end;
    return foldedName.substr(0, end);
}

double AddressLedger::NameWaitLeft(const std::string& namePart, double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = names_.find(namePart);
    return it == names_.end() ? 0 : it->second.WaitLeft(now);
}

void AddressLedger::NameFailed(const std::string& namePart, double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Prune(now);
    names_[namePart].Fail(now, freePerName_, maxDelayPerName_, forgetAfter_);
}

bool AddressLedger::MayAddWaitingRoom(const std::string& address, int max) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(address);
    return it == records_.end() || it->second.waitingRooms < max;
}

void AddressLedger::AddWaitingRoom(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++records_[address].waitingRooms;
}

void AddressLedger::WaitingRoomDone(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(address);
    // The count never drops below zero, even for a surplus call.
    if (it != records_.end() && it->second.waitingRooms > 0) --it->second.waitingRooms;
}

// The caller must hold mutex_. The threshold is no hard cap: records still in use stay, however
// many there are.
void AddressLedger::Prune(double now) {
    if (names_.size() > kPruneAbove) {
        for (auto it = names_.begin(); it != names_.end();) {
            const JoinFailures& f = it->second;
            if (now - f.last >= forgetAfter_ && now >= f.waitUntil)
                it = names_.erase(it);
            else
                ++it;
        }
    }
    if (records_.size() <= kPruneAbove) return;
    for (auto it = records_.begin(); it != records_.end();) {
        const Record& r = it->second;
        const bool forgotten =
            r.joins.count == 0 || (now - r.joins.last >= forgetAfter_ && now >= r.joins.waitUntil);
        // A record with waiting rooms must stay, or their count would restart at 0 and let the
        // address exceed its cap.
        if (r.waitingRooms == 0 && forgotten)
            it = records_.erase(it);
        else
            ++it;
    }
}

}  // namespace bv
