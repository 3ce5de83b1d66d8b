// Turns template source into tokens. Every whitespace rule (trim_blocks, lstrip_blocks, the - and +
// markers, the dropped trailing newline, newline normalisation) is settled here.
#pragma once

#include <cstddef>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>

namespace orvane_tavrin::jinja {

struct LexOptions {
  bool trim_blocks = true;
  bool lstrip_blocks = true;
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
// innermost loop. Its storage is kept per thread for the next template's tokens.
class TokenBuffer {
 public:
  TokenBuffer() = default;
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;
  ~TokenBuffer();
  void reserve(std::size_t n);
  void push(const Token& token) {
    if (size_ == capacity_) reserve(2 * capacity_ + 16);
    data_[size_++] = token;
  }
  const Token* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  const Token& operator[](std::size_t i) const { return data_[i]; }
  const Token* begin() const { return data_.get(); }
  const Token* end() const { return data_.get() + size_; }

 private:
  std::unique_ptr<Token[]> data_;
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
