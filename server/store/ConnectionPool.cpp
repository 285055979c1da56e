#include "store/ConnectionPool.h"

#include <sqlite3.h>

namespace tallyport::server {

Checkpointer::Checkpointer(const std::filesystem::path& file, Durability durability) {
    std::string error;
    connection_ = sql::Connection::Open(file, error);
    if (connection_ && !ConfigureConnection(*connection_, durability, error))
        connection_.reset();
    if (connection_)
        thread_ = std::thread([this] { Run(); });
}

Checkpointer::~Checkpointer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void Checkpointer::Wake() {
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

void Checkpointer::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_)
            break;
        pending_ = false;
        lock.unlock();
        // PASSIVE never blocks writers or readers: what cannot be copied now is copied on a
        // later wake-up.
        connection_->Checkpoint();
        lock.lock();
    }
}

ConnectionPool::ConnectionPool(std::filesystem::path file, Durability durability)
    : file_(std::move(file)), durability_(durability), checkpointer_(file_, durability) {
    if (const auto lease = Acquire()) {
        sql::Statement pageSize(*lease, "PRAGMA page_size");
        if (pageSize.Step() && pageSize.Int(0) > 0)
            checkpointPages_ = int(kCheckpointBytes / pageSize.Int(0));
    }
}

void ConnectionPool::Watch(sql::Connection& connection) {
    sqlite3_wal_hook(connection.handle(), &ConnectionPool::Committed, this);
}

ConnectionPool::Lease ConnectionPool::Acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    std::string error;
    auto connection = sql::Connection::Open(file_, error);
    if (connection && !ConfigureConnection(*connection, durability_, error))
        connection.reset();
    if (connection)
        Watch(*connection);
    return Lease(*this, std::move(connection));
}

void ConnectionPool::Return(std::unique_ptr<sql::Connection> connection) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle)
        idle_.push_back(std::move(connection));
}

int ConnectionPool::Committed(void* pool, sqlite3*, const char*, int pages) {
    auto& self = *static_cast<ConnectionPool*>(pool);
    if (pages >= self.checkpointPages_ * kMostBehind)
        self.farBehind_ = true;
    else if (pages >= self.checkpointPages_)
        self.checkpointer_.Wake();
    return SQLITE_OK;
}

// The log starts again from its beginning only after a checkpoint has copied every frame, and
// under a steady stream of commits the checkpointer never does: frames are committed while it
// copies. Far past its length, the writer copies the rest itself, as SQLite's own automatic
// checkpoint would, before it lets the next writer of this process begin. Here, not in the
// commit's hook: the caller's statements, which may hold a read open, are reset by now.
ConnectionPool::WriteTransaction::~WriteTransaction() {
    transaction_.reset();
    if (lease_ && pool_.farBehind_.exchange(false))
        (*lease_).Checkpoint();
}

} // namespace tallyport::server
