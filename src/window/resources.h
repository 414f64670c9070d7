// The window's images, built into the program as Qt resources under
// ":/zentrovia/".
#pragma once

namespace zentrovia {

// Makes the resources available; needed once before the first use, since
// they live in a static library.
void InitWindowResources();

}  // namespace zentrovia
