#pragma once
// The update task queue the controller keeps: its entries with their states,
// and how its expanded view ("?$expand=.") is served.
#include "HttpMessage.h"

#include <string>
#include <vector>

namespace zuvsim {

class TaskQueue {
public:
    // The GET of the queue's collection, plain or expanded.
    HttpResponse get(const HttpRequest &req) const;
    // Control commands (verb without the "redfish.svc." prefix):
    //   taskqueue [STATE ...]           entries, one per state ("Pending", "InProgress", "Completed", ...)
    //   taskqueue.expand whole|cut      the expanded view whole, or cut off halfway (a body that does not parse)
    // True when the verb is one of these; `reply` is the answer.
    bool control(const std::string &verb, const std::string &args, std::string &reply);

private:
    std::vector<std::string> states_;
    bool cutExpanded_ = false;
};

} // namespace zuvsim
