// Turns template source into tokens. Every whitespace rule (trim_blocks, lstrip_blocks, the - and +
// markers, the dropped trailing newline, newline normalisation) is settled here.
#pragma once

#include <cstddef>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "jinja/memory.h"

namespace orvane_tavrin::jinja {

struct LexOptions {
  bool trim_blocks = true;
  bool lstrip_blocks = true;
  // lstrip_blocks also strips blanks that stand between the end of the previous tag and the block tag.
  bool lstrip_after_tags = false;
  bool keep_trailing_newline = false;
};

// What an operator or an expression keyword is, settled once by the lexer so that the parser tests a
// byte instead of comparing text. Names that are not keywords, and every other token, are None.
enum class Sym : unsigned char {
  None,
  // operators
  Add, Sub, Mul, Div, FloorDiv, Mod, Pow, Tilde, Eq, Ne, Lt, Le, Gt, Ge, Assign, Dot, Comma, Colon, Pipe,
  LParen, RParen, LBracket, RBracket, LBrace, RBrace, Semicolon,
  // keywords of expressions
  Not, In, Or, And, If, Else, Is, True, False, NoneWord,
};

struct Token {
  enum class Type : unsigned char { Data, VariableBegin, VariableEnd, BlockBegin, BlockEnd, Name, String, Integer, Float, Operator, End };
  std::string_view text;  // data text, name, unescaped string, number text or operator
  int line;
  Type type;
  Sym sym = Sym::None;
};

// Tokens in order, the last one End: a growable array whose append stays cheap in the lexer's
// innermost loop. Its storage is the memory module's large buffer, kept for the next template.
class TokenBuffer {
 public:
  TokenBuffer() = default;
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;
  ~TokenBuffer() { give_buffer(storage_); }
  void reserve(std::size_t n);
  void push(const Token& token) {
    if (size_ == capacity_) reserve(2 * capacity_ + 16);
    data_[size_++] = token;
  }
  const Token* data() const { return data_; }
  std::size_t size() const { return size_; }
  const Token& operator[](std::size_t i) const { return data_[i]; }
  const Token* begin() const { return data_; }
  const Token* end() const { return data_ + size_; }

 private:
  // Tokens are written into raw storage and never destroyed.
  static_assert(std::is_trivially_copyable_v<Token> && std::is_trivially_destructible_v<Token>);
  Buffer storage_;
  Token* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Token texts point into `source` (the normalised template) or, for string literals with escapes,
// into `unescaped`. `source` views the text given to tokenize, which must outlive the list, unless
// newlines had to be normalised: then it views `normalized`.
struct TokenList {
  std::string_view source;
  std::string normalized;
  std::forward_list<std::string> unescaped;  // nodes never move; an empty list allocates nothing
  TokenBuffer tokens;
};

// Throws TemplateError (Syntax) with `template_name` on malformed input.
std::unique_ptr<TokenList> tokenize(std::string_view source, const LexOptions& options, const std::string& template_name);

}  // namespace orvane_tavrin::jinja
