// The block queues' storage, created by HW_Initialize and freed by HW_Close.
#pragma once

namespace regbridge::blocks {

// False (error 13 set) when the queues cannot be allocated.
bool create();
void destroy();

}  // namespace regbridge::blocks
