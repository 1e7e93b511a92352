#pragma once

namespace raymeter {

// The OpenCL C text of the path-tracing kernel (kernel/raymeter.cl), embedded at build time.
extern const char src[];
// Lower-case hex SHA-256 of that text.
extern const char srcSha256[];

} // namespace raymeter
