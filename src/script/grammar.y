/* The script grammar: each rule's action runs as soon as its last token is read. */
%code requires {
#include "script/parser.h"
}

%{
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/diagnostics.h"
#include "display/console.h"
#include "scene/fractal.h"

#define yylex next_token
// The stacks never need more than 24 entries; they are never moved.
#define YYMAXDEPTH 200
static void yyerror(const char*) { report_error("parse error"); }

// The Fractal of the block being read; a block cut short by a syntax error is dropped with it.
static std::unique_ptr<Fractal> block_fractal;
%}

%define api.value.type {TokenValue}
%define parse.error simple

%token NAME NUM FILE_NAME METHOD XRANGE YRANGE ZRANGE SHOW MAXITER SCREEN
%token NO_DISPLAY SPREAD SET_LIGHT SAVE_TGA WAITKEY FILE_EOF

%start input
/* "line" and "input" overlap; the parse always extends the current line. */
%expect 6

%%

input
  : input line
  | line
  ;

line
  : line command ';'
  | command ';'
  ;

/* empty: the block's Fractal exists before its '{' is read */
block_start
  : %empty {
      block_fractal = std::make_unique<Fractal>($0.text);
      current_fractal = block_fractal.get();
    }
  ;

command
  : NAME block_start '{' fractal_modifiers '}' {
      render(*current_fractal);
      current_fractal = nullptr;
      block_fractal.reset();
    }
  | WAITKEY '(' ')'  { read_key(); }
  | FILE_EOF         { YYACCEPT; }
  ;

fractal_modifiers
  : fractal_modifiers fractal_modifier ';'
  | fractal_modifier ';'
  ;

fractal_modifier
  : METHOD '(' NAME ')'                   { current_fractal->set_method($3.text); }
  | XRANGE '(' NUM ',' NUM ')'            { current_fractal->x0 = $3.number; current_fractal->x1 = $5.number; }
  | YRANGE '(' NUM ',' NUM ')'            { current_fractal->y0 = $3.number; current_fractal->y1 = $5.number; }
  | ZRANGE '(' NUM ',' NUM ')'            { current_fractal->set_zrange($3.number, $5.number); }
  | SCREEN '(' NUM ',' NUM ',' NUM ',' NUM ')' {
      current_fractal->set_screen(to_int16($3.number), to_int16($5.number),
                                  to_int16($7.number), to_int16($9.number));
    }
  | MAXITER '(' NUM ')'                   { current_fractal->set_maxiter(static_cast<uint16_t>(to_int16($3.number))); }
  | NO_DISPLAY '(' ')'                    { current_fractal->set_no_display(); }
  | SHOW '(' NAME ',' NUM ',' NUM ')'     { current_fractal->set_show($3.text, $5.number, to_int16($7.number)); }
  | SHOW '(' NAME ',' NUM ')'             { current_fractal->set_show($3.text, $5.number, 1); }
  | SHOW '(' NAME ')'                     { current_fractal->set_show($3.text, 0.6, 1); }
  | SET_LIGHT '(' NUM ',' NUM ',' NUM ')' { current_fractal->set_light($3.number, $5.number, $7.number); }
  | SAVE_TGA '(' FILE_NAME ')'            { current_fractal->set_output_file($3.text); }
  | SPREAD '(' NUM ',' NUM ',' NUM ',' NUM ',' NUM ',' NUM ',' NUM ',' NUM ')' {
      current_fractal->spread(to_int32($3.number), to_int32($5.number), to_int32($7.number),
                              to_int32($9.number), to_int32($11.number), to_int32($13.number),
                              to_int32($15.number), to_int32($17.number));
    }
  ;

%%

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

int parse_script() {
  int result = yyparse();
  current_fractal = nullptr;
  block_fractal.reset();
  return result;
}
