#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace raymeter {

// A small streaming JSON writer: objects, arrays, strings, numbers, booleans, null.
// Keys and values are written in call order; commas and escaping are handled here.
class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(double number); // non-finite numbers are written as null
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(bool flag);
    JsonWriter& null();

    const std::string& str() const { return out_; }

    static std::string escape(std::string_view text);

  private:
    void separate();

    std::string out_;
    std::vector<bool> first_; // per open container: no element written yet
    bool afterKey_ = false;
};

} // namespace raymeter
