#pragma once

#include <memory>

// Tells work that was queued for later (a timer, a request's completion hopped to the main
// thread) whether the object that queued it still exists. The owner holds the token and drops
// it as it is destroyed; both that and the checks happen on the owner's thread (the main
// thread for the account's objects), so a check that passes holds for the rest of the task.
class KVLifeToken {
public:
    // What a queued task keeps: expired once the owner is gone.
    using Watch = std::weak_ptr<const char>;
    Watch watch() const { return m_token; }

private:
    std::shared_ptr<const char> m_token = std::make_shared<const char>(0);
};
