/*
 * Defines the one shared parameter record, value-initialised so every field starts at zero.
 */
#include "reference/draw_params.h"

namespace zentrovia {

DrawParamsRecord DrawParams{};

}  // namespace zentrovia
