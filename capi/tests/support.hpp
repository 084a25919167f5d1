// Helpers of the acceptance tests: owning wrappers for what the interface
// hands out, and collectors for callbacks. Only qx.h is used.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qx.h"

namespace qxtest {

// A string slot that releases what it received.
class Text {
  public:
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { qx_string_free(p_); }

    char** slot() {
        qx_string_free(p_);
        p_ = nullptr;
        return &p_;
    }
    bool null() const { return p_ == nullptr; }
    std::string str() const { return p_ ? p_ : "<NULL>"; }
    const char* get() const { return p_; }

  private:
    char* p_ = nullptr;
};

// The message member of an error text, found without a JSON library: the
// interface's error texts are compact objects whose "message" is a plain
// string here.
inline std::string message_of(const std::string& error) {
    const std::string key = "\"message\":\"";
    auto at = error.find(key);
    if (at == std::string::npos) return "<no message in " + error + ">";
    at += key.size();
    std::string out;
    for (size_t i = at; i < error.size() && error[i] != '"'; ++i) {
        if (error[i] == '\\' && i + 1 < error.size()) ++i;
        out += error[i];
    }
    return out;
}

// Collects the texts a JSON callback receives, from any thread.
class Collector {
  public:
    static void callback(void* context, const char* json) {
        auto* self = static_cast<Collector*>(context);
        // Notified under the lock: a waiter that then destroys the collector
        // cannot do so while this call still touches it.
        std::lock_guard lock(self->mutex_);
        self->texts_.push_back(json);
        self->cv_.notify_all();
    }

    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        texts_.clear();
    }

    // Waits until a received text contains `needle`; false when it never
    // comes (a generous bound, so a hang fails instead of blocking the run).
    bool wait_for(const std::string& needle) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& t : texts_)
                if (t.find(needle) != std::string::npos) return true;
            return false;
        });
    }

    size_t count(const std::string& needle) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& t : texts_)
            if (t.find(needle) != std::string::npos) ++n;
        return n;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> texts_;
};

// A simulated manager, freed at the end of the test.
class Mock {
  public:
    explicit Mock(const char* fixture = nullptr) {
        Text err;
        int32_t status = qx_manager_new_mock(fixture, &manager_, err.slot());
        EXPECT_EQ(status, 0) << err.str();
    }
    Mock(const Mock&) = delete;
    Mock& operator=(const Mock&) = delete;
    ~Mock() { qx_manager_free(manager_); }

    QXManager* get() const { return manager_; }

    void command(const char* json) {
        Text err;
        ASSERT_EQ(qx_manager_mock_command(manager_, json, err.slot()), 0) << json << ": " << err.str();
    }

    std::string devices() {
        Text out, err;
        EXPECT_EQ(qx_manager_devices(manager_, out.slot(), err.slot()), 0) << err.str();
        return out.str();
    }

  private:
    QXManager* manager_ = nullptr;
};

// An opened phone, freed at the end of the test.
class Phone {
  public:
    explicit Phone(QXManager* manager, const char* id = "mock-1") {
        Text err;
        int32_t status = qx_manager_open(manager, id, &device_, err.slot());
        EXPECT_EQ(status, 0) << err.str();
    }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;
    ~Phone() { qx_device_free(device_); }

    QXDevice* get() const { return device_; }
    // Gives the handle up, for tests that free it themselves.
    QXDevice* release() { return std::exchange(device_, nullptr); }

  private:
    QXDevice* device_ = nullptr;
};

} // namespace qxtest
