/*
 * Every connection gets its place through Admit, which under one mutex refuses it, hands out a
 * ticket, or hands out a ticket along with another group's ticket whose connection the caller is
 * to close. That chosen ticket stays in its group until Release, but the making-way counters
 * already discount it, so connections_ can exceed the capacity for a while. Spare takes the choice
 * back.
 */
#include "rooms/net/ConnectionShares.h"

#include <algorithm>

namespace bv {

// The caller holds mutex_. With capacity 100 and a maximum of 40, one group present gives min(40,
// 50) = 40, four give 20, and fifty give 1, raised to kMinShare. The maximum applies last, so one
// below kMinShare wins.
int ConnectionShares::ShareLocked(int groupsPresent) const {
    // One more than the groups present: there is always room for a group not yet here.
    return std::min(maxPerGroup_, std::max(kMinShare, capacity_ / (groupsPresent + 1)));
}

int ConnectionShares::Share() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ShareLocked(static_cast<int>(groups_.size()));
}

int ConnectionShares::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

std::shared_ptr<ConnectionShares::Ticket> ConnectionShares::ChooseToMakeWay(
    const std::string& group, int newcomerHolds) {
    // The groups that would still hold more than the newcomer's after it, most first.
    std::vector<std::pair<int, Group*>> larger;
    // A newcomer whose group holds 2 can displace only from groups with at least 4 live: both then
    // stand at 3, so the two groups cannot displace each other back and forth.
    for (auto& [name, g] : groups_)
        if (name != group && g.Live() > newcomerHolds + 1) larger.emplace_back(g.Live(), &g);
    std::sort(larger.begin(), larger.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : larger) {
        Group& g = *entry.second;
        // A group whose connections are all in matches yields nothing, and the search goes on to
        // the next largest.
        for (int wanted : {kFree, kInRoom}) {
            for (const auto& [id, t] : g.tickets) {
                if (t->makingWay || t->standing.load() != wanted) continue;
                t->makingWay = true;
                ++g.makingWay;
                ++makingWay_;
                return t;
            }
        }
    }
    return nullptr;
}

ConnectionShares::Admission ConnectionShares::Admit(const std::string& group, PeerId id, int loop) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = groups_.find(group);
    const int holds = found == groups_.end() ? 0 : found->second.Live();
    const int present = static_cast<int>(groups_.size()) + (found == groups_.end() ? 1 : 0);
    const int share = ShareLocked(present);
    Admission a;
    if (holds >= share) {
        a.why = std::to_string(holds) +
                " connections from this address group already (its share "
                "with " +
                std::to_string(present) + " groups present)";
        return a;
    }
    // Tickets already making way count as gone, so each newcomer at a full server needs a
    // different one closed.
    if (connections_ - makingWay_ >= capacity_) {
        a.makeWay = ChooseToMakeWay(group, holds);
        if (!a.makeWay) {
            a.why = "the server is full";
            a.full = true;
            return a;
        }
    }
    a.ticket = std::make_shared<Ticket>(id, group, loop);
    groups_[group].tickets.emplace(id, a.ticket);
    ++connections_;
    return a;
}

void ConnectionShares::Release(const std::shared_ptr<Ticket>& ticket) {
    if (!ticket) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = groups_.find(ticket->group);
    if (found == groups_.end()) return;
    auto& tickets = found->second.tickets;
    auto it = tickets.find(ticket->id);
    // Comparing the pointer as well as the id makes a second Release of the same ticket harmless.
    if (it == tickets.end() || it->second != ticket) return;
    if (ticket->makingWay) {
        --found->second.makingWay;
        --makingWay_;
    }
    tickets.erase(it);
    --connections_;
    // An empty group must go, since groups_.size() sets everyone's share.
    if (tickets.empty()) groups_.erase(found);
}

// The newcomer keeps its ticket, so the live count may stay above the capacity until others leave.
void ConnectionShares::Spare(const std::shared_ptr<Ticket>& ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ticket->makingWay) return;
    auto found = groups_.find(ticket->group);
    if (found == groups_.end()) return;
    ticket->makingWay = false;
    --found->second.makingWay;
    --makingWay_;
}

}  // namespace bv
