/* The script grammar: each rule's action runs as soon as its last token is read. */
%code requires {
#include "script/parser.h"

#ifndef YY_TYPEDEF_YY_SCANNER_T
#define YY_TYPEDEF_YY_SCANNER_T
typedef void* yyscan_t;
#endif

// What one parse carries: the actions it calls, where it reports, the
// scanner it reads and the block being read. A block cut short by a syntax
// error or a fatal error is dropped with it.
struct ParseState {
  ScriptActions& actions;
  Diagnostics& diagnostics;
  const std::string& default_tga_name;
  Scanner& scanner;
  std::unique_ptr<Fractal> block;

  int32_t line() const { return scanner.line(); }
  const std::string& text(const TokenValue& value) const { return scanner.text(value); }
  // A setting refused with a warning is reported where the scanner stands.
  void warn(SettingWarning warning) {
    if (warning != nullptr) diagnostics.warning(line(), warning);
  }
  std::unique_ptr<Fractal> new_block(const std::string& name) {
    auto fractal = std::make_unique<Fractal>("cpm");
    fractal->tga_name = default_tga_name;
    warn(fractal->set_method(name));
    return fractal;
  }
};
}

%code {
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/allocation.h"

#include "script/syntax_hints.h"

int yylex(TokenValue* value, yyscan_t scanner);
static void yyerror(yyscan_t, ParseState& state, const char*) { state.diagnostics.error(state.line(), "parse error"); }
}

%define api.pure full
%define api.value.type {TokenValue}
%define parse.error custom
%lex-param {yyscan_t scanner}
%parse-param {yyscan_t scanner} {ParseState& state}

%token NAME NUM FILE_NAME METHOD XRANGE YRANGE ZRANGE SHOW MAXITER SCREEN
%token NO_DISPLAY SPREAD SET_LIGHT SAVE_TGA WAITKEY FILE_EOF

%start script

%%

script
  : script command ';'
  | command ';'
  ;

/* empty: the block's Fractal exists before its '{' is read */
block_start
  : %empty { state.block = state.new_block(state.text($0)); }
  ;

command
  : NAME block_start '{' fractal_modifiers '}' {
      state.actions.block_finished(*state.block, state.line());
      state.block.reset();
      if (state.actions.run_ended()) YYACCEPT;
    }
  | WAITKEY '(' ')'  {
      state.actions.wait_for_key(state.line());
      if (state.actions.run_ended()) YYACCEPT;
    }
  | FILE_EOF         { YYACCEPT; }
  ;

fractal_modifiers
  : fractal_modifiers fractal_modifier ';'
  | fractal_modifier ';'
  ;

/* reduced at the modifier's ')' without look-ahead, like the modifier itself */
fractal_modifier
  : modifier { state.actions.settings_changed(*state.block); }
  ;

modifier
  : METHOD '(' NAME ')'                   { state.warn(state.block->set_method(state.text($3))); }
  | XRANGE '(' NUM ',' NUM ')'            { state.block->x0 = $3.number; state.block->x1 = $5.number; }
  | YRANGE '(' NUM ',' NUM ')'            { state.block->y0 = $3.number; state.block->y1 = $5.number; }
  | ZRANGE '(' NUM ',' NUM ')'            { state.warn(state.block->set_zrange($3.number, $5.number)); }
  | SCREEN '(' NUM ',' NUM ',' NUM ',' NUM ')' {
      state.block->set_screen(to_int16($3.number), to_int16($5.number), to_int16($7.number),
                              to_int16($9.number));
    }
  | MAXITER '(' NUM ')'                   { state.warn(state.block->set_maxiter(static_cast<uint16_t>(to_int16($3.number)))); }
  | NO_DISPLAY '(' ')'                    { state.block->set_no_display(); }
  | SHOW '(' NAME ',' NUM ',' NUM ')'     { state.warn(state.block->set_show(state.text($3), $5.number, to_int16($7.number))); }
  | SHOW '(' NAME ',' NUM ')'             { state.warn(state.block->set_show(state.text($3), $5.number, 1)); }
  | SHOW '(' NAME ')'                     { state.warn(state.block->set_show(state.text($3), 0.6, 1)); }
  | SET_LIGHT '(' NUM ',' NUM ',' NUM ')' { state.warn(state.block->set_light($3.number, $5.number, $7.number)); }
  | SAVE_TGA '(' FILE_NAME ')'            { state.block->set_output_file(state.text($3)); }
  | SPREAD '(' NUM ',' NUM ',' NUM ',' NUM ',' NUM ',' NUM ',' NUM ',' NUM ')' {
      state.warn(state.block->spread(to_int32($3.number), to_int32($5.number), to_int32($7.number),
                                     to_int32($9.number), to_int32($11.number), to_int32($13.number),
                                     to_int32($15.number), to_int32($17.number)));
    }
  ;

%%

// "parse error", and on a terminal the line with the token that did not fit
// marked, and a hint where one is certain.
static int yyreport_syntax_error(const yypcontext_t* context, yyscan_t, ParseState& state) {
  state.diagnostics.error(state.line(), "parse error");
  if (!state.diagnostics.notes_wanted()) return 0;
  SyntaxErrorSite site{state.scanner.current_line(), state.scanner.last_token(), state.scanner.previous_token(), {}};
  yysymbol_kind_t expected[YYNTOKENS];
  const int count = yypcontext_expected_tokens(context, expected, YYNTOKENS);
  for (int k = 0; k < count; ++k) site.expected.push_back(yysymbol_name(expected[k]));
  for (const auto& line : syntax_error_notes(site)) state.diagnostics.note(line);
  return 0;
}

int32_t to_int32(double value) {
  // Out of range (and NaN) gives what the x86 conversion gives: 0x80000000.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int16_t to_int16(double value) { return static_cast<int16_t>(static_cast<uint16_t>(to_int32(value))); }

double number_value(const char* text) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  return end == text ? 0.0 : value;
}

int parse_script(ScriptInput& input, ScriptActions& actions, Diagnostics& diagnostics,
                 const std::string& default_tga_name, AfterSyntaxError after_error) {
  Scanner scanner(input, actions);
  ParseState state{actions, diagnostics, default_tga_name, scanner, nullptr};
  // Whatever ends the parse early is reported where the scanner stands: a
  // setting refused, a picture that could not be saved, storage run out.
  try {
    for (;;) {
      const int result = yyparse(scanner.handle(), state);
      if (result != 1 || after_error == AfterSyntaxError::end_the_parse || scanner.last_token().code == FILE_EOF ||
          actions.run_ended())
        return result;
      // The command the error stood in is dropped, and with it what was typed after it on its line.
      state.block.reset();
      scanner.skip_rest_of_line();
    }
  } catch (FatalError& error) {
    error.place_at(scanner.line());
    throw;
  } catch (const std::bad_alloc&) {
    FatalError error = out_of_memory_error();
    error.place_at(scanner.line());
    throw error;
  }
}
