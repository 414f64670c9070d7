#include "draw_params.h"

namespace zentrovia {

DrawParamsRecord DrawParams{};

}  // namespace zentrovia
