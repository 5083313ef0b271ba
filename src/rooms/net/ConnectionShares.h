#pragma once
// Who holds the server's connections, by address group, and who makes way for whom. Each
// group may hold a share that shrinks as more groups are present (the capacity over one more
// than their number), so that a few groups can never hold everything. When the server is full
// anyway, a connection from a group that holds less is admitted by closing one of the group
// that holds the most: one in no room first, then one in a room that is no match yet; a live
// match is never closed to make way. Safe to use from any thread.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "rooms/RoomSink.h"

namespace bv {

class ConnectionShares {
  public:
    enum Standing : int { kFree = 0, kInRoom = 1, kInMatch = 2 };

    // One admitted connection. Its loop and standing are kept up to date by the connection.
    struct Ticket {
        Ticket(PeerId i, std::string g, int l) : id(i), group(std::move(g)), loop(l) {}
        const PeerId id;
        const std::string group;
        std::atomic<int> loop;
        std::atomic<int> standing{kFree};
        bool makingWay = false;  // chosen to close for a newcomer; under the lock
    };

    struct Admission {
        std::shared_ptr<Ticket> ticket;   // null: refused, for the reason in `why`
        std::shared_ptr<Ticket> makeWay;  // the connection to close for it, or null
        std::string why;
        bool full = false;  // refused because the server is full, not for the group's share
    };

    // Smallest share a group has, however many groups are present.
    static constexpr int kMinShare = 4;

    ConnectionShares(int capacity, int maxPerGroup)
        : capacity_(capacity), maxPerGroup_(maxPerGroup) {}

    Admission Admit(const std::string& group, PeerId id, int loop);
    void Release(const std::shared_ptr<Ticket>& ticket);
    // The connection chosen to make way turned out to be in a live match: it stays.
    void Spare(const std::shared_ptr<Ticket>& ticket);

    int Connections() const;
    // What one group may hold now.
    int Share() const;

  private:
    struct Group {
        // By id, which is the order of arrival: the oldest is asked to make way first, and
        // one connection's end is found without a walk through all of its group's.
        std::map<PeerId, std::shared_ptr<Ticket>> tickets;
        int makingWay = 0;
        int Live() const { return static_cast<int>(tickets.size()) - makingWay; }
    };
    int ShareLocked(int groupsPresent) const;
    // The connection to close for a newcomer of a group that holds `newcomerHolds`, or null.
    std::shared_ptr<Ticket> ChooseToMakeWay(const std::string& group, int newcomerHolds);

    const int capacity_;
    const int maxPerGroup_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Group> groups_;
    int connections_ = 0;
    int makingWay_ = 0;
};

}  // namespace bv
