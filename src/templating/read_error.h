// The error of reading a render configuration: the path of the value at fault and a message.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace orvane_tavrin::templating {

class ReadError : public std::exception {
 public:
  // An object key or an array index, from the configuration's top.
  using Segment = std::variant<std::string, std::size_t>;

  ReadError(std::vector<Segment> path, std::string message);

  const std::vector<Segment>& path() const { return path_; }
  const std::string& message() const { return message_; }
  // "messages[1].content[0]: missing field `type`"; the message alone when the path is empty.
  const std::string& display() const { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  std::vector<Segment> path_;
  std::string message_;
  std::string display_;
};

}  // namespace orvane_tavrin::templating
