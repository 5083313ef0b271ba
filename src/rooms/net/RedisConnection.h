#pragma once
// One blocking connection to Redis for the room directory's own thread: plain TCP or TLS (the
// server checked against a CA file and its name), logged in with AUTH when a password is set,
// every step bounded by a timeout. Commands are formatted and replies parsed by hiredis; the
// bytes travel over Asio, since the hiredis of the distribution has no TLS of its own.

#include <memory>
#include <string>
#include <vector>

struct redisReply;

namespace bv {

class RedisConnection {
  public:
    struct Endpoint {
        std::string host;
        int port = 0;
        bool tls = false;
        std::string
            caFile;        // with tls: the CA that signed the server's certificate; "" the system's
        std::string user;  // "" the default user
        std::string password;  // "" no AUTH
    };

    // Frees a reply as hiredis made it.
    struct ReplyFree {
        void operator()(redisReply* r) const;
    };
    using Reply = std::unique_ptr<redisReply, ReplyFree>;

    explicit RedisConnection(double timeoutSeconds);
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // Connects, with the TLS handshake and the AUTH when the endpoint asks for them; false with
    // `error` set (never holding the password).
    bool Open(const Endpoint& endpoint, std::string& error);
    // Queues one command; nothing is sent before the next reply is asked for.
    void Append(const std::vector<std::string>& args);
    // Sends what is queued and reads the next reply; null with `error` set when the connection
    // failed or did not answer in time (it is closed then).
    Reply Next(std::string& error);
    // Append and Next of one command.
    Reply Command(const std::vector<std::string>& args, std::string& error);

    // The user and password from the file `file` (one line: the password; two lines: the user,
    // then the password), or else from the environment (BRIMVALE_REDIS_USER,
    // BRIMVALE_REDIS_PASSWORD); false with `error` set when the file cannot be read or holds
    // neither.
    static bool LoadCredentials(const std::string& file, std::string& user, std::string& password,
                                std::string& error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bv
