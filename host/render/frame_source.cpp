#include "host/render/frame_source.hpp"

// The frame source is an interface; its signals are made by Qt's meta-object compiler.
