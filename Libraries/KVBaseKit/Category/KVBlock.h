#pragma once

#include <platform/ui/Control.h>

#include <functional>

namespace platform {
class Button;
}

using KVButtonEventsBlock = std::function<void(platform::Button *)>;

// One block attached to a button (kept with the button under kv_buttonEventsBlockKey); setting
// it again replaces the earlier block.
KVButtonEventsBlock kv_buttonEventsBlock(const platform::Button *button);
void setKv_buttonEventsBlock(platform::Button *button, KVButtonEventsBlock block);

// Stores the block and makes the button call kv_blcokButtonClicked for the events (once per
// event, however often this is called for the same events).
void kv_addEventHandler(platform::Button *button, KVButtonEventsBlock block, platform::ControlEvents events);
// Calls the stored block with the button, when there is one.
void kv_blcokButtonClicked(platform::Button *button);
