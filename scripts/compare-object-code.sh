#!/usr/bin/env bash
# Diffs the machine code of chosen functions in two builds, for changes that claim to leave the code as it is.
#
#   scripts/compare-object-code.sh [-f REGEX] [-a] [-r] OLD NEW
#
# OLD and NEW are each an object file (*.o), or REV[:FILE]: FILE as of git
# revision REV ("." for the work tree as it is), compiled here with the flags of
# a RelWithDebInfo build (CXX and CXXFLAGS override them). FILE defaults to the
# orbit kernel's x87 loops, src/render/orbit_kernel_x87.cpp.
#
#   -f REGEX  the functions compared, matched against the demangled name with
#             namespaces left out (default: the x87 loops)
#   -a        only the instructions of asm statements, without the compiler's
#             code around them: for code that moved from one function to another
#             (a loop inlined before and called now); needs REV inputs
#   -r        general-purpose registers and stack slots renamed in order of
#             first use, a zero displacement dropped (%rbp and %r13 need one as
#             a base): for code whose asm operands were allocated differently
#
# The disassembly (objdump -d) is normalised before the diff: no addresses; a
# branch within the function names its target by instructions forward or back
# (@+12, @-40), so code that moved as a whole compares equal; a relocated
# operand shows its relocation instead of the placeholder; the padding after a
# function is left out. Functions are compared by name, in name order.
# Exit status: 0 when the two are the same, 1 when they differ, 2 when
# something went wrong.
set -Eeuo pipefail

functions='pair_loop_x87|run_loop_x87'
asm_only=0
rename=0
usage() {
  sed -n '3,/^set -Eeuo/{/^#/s/^# \{0,1\}//p}' "$0" >&2
  exit 2
}
while getopts 'f:arh' option; do
  case $option in
    f) functions=$OPTARG ;;
    a) asm_only=1 ;;
    r) rename=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 2 ]] || usage

repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 2' ERR
cxx=${CXX:-c++}
# The flags of a RelWithDebInfo build with the project's own compile options.
read -r -a cxxflags <<<"${CXXFLAGS:--O2 -g -DNDEBUG -ffp-contract=off -fno-fast-math -std=c++20}"

# Makes an object file from argument $1 into $2.o; the side is named by $2.
object_of() {
  local what=$1 side=$2
  if [[ $what == *.o && -f $what ]]; then
    if [[ $asm_only == 1 ]]; then
      echo "compare-object-code: -a needs a revision, not the object file $what" >&2
      exit 2
    fi
    cp "$what" "$work/$side.o"
    return
  fi
  local rev=${what%%:*} file=src/render/orbit_kernel_x87.cpp
  [[ $what == *:* ]] && file=${what#*:}
  mkdir -p "$work/$side"
  if [[ $rev == . ]]; then
    cp -r "$repo/src" "$work/$side/"
  else
    git -C "$repo" archive "$rev" src | tar -x -C "$work/$side"
  fi
  [[ -f $work/$side/$file ]] || { echo "compare-object-code: no $file in $what" >&2; exit 2; }
  if [[ $asm_only == 0 ]]; then
    "$cxx" "${cxxflags[@]}" -I "$work/$side/src" -c "$work/$side/$file" -o "$work/$side.o"
    return
  fi
  # Each asm statement is framed by two labels named after the function that
  # holds it, FUNCTION.asm.N before and FUNCTION.after_asm.N after (its N-th
  # asm): they only name places in the code and change none of its bytes.
  "$cxx" "${cxxflags[@]}" -I "$work/$side/src" -S "$work/$side/$file" -o "$work/$side.s"
  awk '
    /^\t\.type\t.*, @function$/ { function_name = $2; sub(/,$/, "", function_name); n = 0 }
    /^#APP$/ { print; print function_name ".asm." ++n ":"; next }
    /^#NO_APP$/ { print function_name ".after_asm." n ":"; print; next }
    { print }
  ' "$work/$side.s" >"$work/$side.marked.s"
  "$cxx" -c "$work/$side.marked.s" -o "$work/$side.o"
}

# The normalised disassembly of the chosen functions in object $1.
listing() {
  objdump -d -r -C -w --no-show-raw-insn "$1" |
    awk -v functions="$functions" -v asm_only="$asm_only" -v rename="$rename" '
      function clean_name(name) {
        gsub(/\(anonymous namespace\)::/, "", name)
        gsub(/[A-Za-z_][A-Za-z0-9_]*::/, "", name)
        return name
      }
      function wanted(name) {
        if (name !~ functions) return 0
        return asm_only ? name ~ /\[clone \.asm\.[0-9]+\]$/ : name !~ /\[clone \.(asm|after_asm)\.[0-9]+\]$/
      }
      # The family of a general-purpose register and its width, e.g. "a" and "d" for %eax.
      function family(reg) {
        if (reg ~ /^r[0-9]+[dwb]?$/) { w = substr(reg, length(reg)); return reg ~ /[dwb]$/ ? substr(reg, 1, length(reg) - 1) SUBSEP w : reg SUBSEP "q" }
        if (reg ~ /^[re]?(ax|bx|cx|dx|si|di|bp|sp)$/) return substr(reg, length(reg) - 1) SUBSEP (length(reg) == 2 ? "w" : substr(reg, 1, 1) == "r" ? "q" : "d")
        if (reg ~ /^(al|bl|cl|dl)$/) return substr(reg, 1, 1) "x" SUBSEP "b"
        if (reg ~ /^(ah|bh|ch|dh)$/) return substr(reg, 1, 1) "x" SUBSEP "h"
        if (reg ~ /^(sil|dil|bpl|spl)$/) return substr(reg, 1, 2) SUBSEP "b"
        return ""
      }
      function renamed(text,   out, reg, f, parts, slot) {
        gsub(/0x0\(%/, "(%", text)  # a zero displacement, which only some base registers need
        out = ""
        while (match(text, /-?0x[0-9a-f]+\(%rsp\)|\(%rsp\)|%[a-z0-9]+/)) {
          reg = substr(text, RSTART, RLENGTH)
          out = out substr(text, 1, RSTART - 1)
          text = substr(text, RSTART + RLENGTH)
          if (reg ~ /\(%rsp\)$/) {
            slot = reg
            if (!(slot in slots)) slots[slot] = "S" ++slot_count
            out = out slots[slot] "(%rsp)"
            continue
          }
          f = family(substr(reg, 2))
          if (f == "" || f ~ /^sp/) { out = out reg; continue }
          split(f, parts, SUBSEP)
          if (!(parts[1] in registers)) registers[parts[1]] = "R" ++register_count
          out = out "%" registers[parts[1]] parts[2]
        }
        return out text
      }
      function flush(   k, text, target, step) {
        if (name != "" && wanted(name)) {
          # Padding that aligns the next function belongs to neither.
          while (count > 0 && line[count] ~ /^(data16 +)*(cs +)?(nop[wl]?|xchg +%ax,%ax)( |$)/) --count
          delete registers; delete slots; register_count = 0; slot_count = 0
          for (k = 1; k <= count; ++k) {
            text = line[k]
            sub(/ +#.*$/, "", text)
            if (match(text, /[0-9a-f]+ <.*>$/)) {
              target = substr(text, RSTART, RLENGTH)
              sub(/ .*/, "", target)
              step = (target in index_of) ? index_of[target] - k : ""
              if (step == "") target = "<" clean_name(substr(text, RSTART + length(target) + 2))
              else target = step >= 0 ? "@+" step : "@" step
              text = substr(text, 1, RSTART - 1) target
            }
            gsub(/[ \t]+/, " ", text)
            if (rename) text = renamed(text)
            print name "\t" sprintf("%06d", k) "\t" text reloc[k]
          }
        }
        name = ""; count = 0; delete line; delete reloc; delete index_of
      }
      /^[0-9a-f]+ <.*>:$/ {
        flush()
        name = clean_name(substr($0, index($0, "<") + 1))
        sub(/>:$/, "", name)
        next
      }
      # An instruction; with -w its relocations follow on the line, each as
      # "ADDRESS: TYPE" and the symbol, separated by tabs.
      /^ *[0-9a-f]+:\t/ {
        fields_count = split($0, fields, "\t")
        address = fields[1]
        gsub(/[ :]/, "", address)
        index_of[address] = ++count
        line[count] = fields[2]
        reloc[count] = ""
        for (j = 3; j < fields_count; j += 2) {
          type = fields[j]
          sub(/^[0-9a-f]+: /, "", type)
          reloc[count] = reloc[count] " [" type " " clean_name(fields[j + 1]) "]"
        }
        next
      }
      END { flush() }
    ' | LC_ALL=C sort -t $'\t' -k1,1 -k2,2 |
    awk -F '\t' '$1 != last { print "== " $1; last = $1 } { print "   " $3 }'
}

object_of "$1" old
object_of "$2" new
listing "$work/old.o" >"$work/old.txt"
listing "$work/new.o" >"$work/new.txt"
[[ -s $work/old.txt ]] || { echo "compare-object-code: no function matches '$functions' in $1" >&2; exit 2; }
[[ -s $work/new.txt ]] || { echo "compare-object-code: no function matches '$functions' in $2" >&2; exit 2; }
if diff -u --label "$1" --label "$2" "$work/old.txt" "$work/new.txt"; then
  echo "same: $(grep -c '^== ' "$work/new.txt") functions, $(grep -vc '^== ' "$work/new.txt") instructions"
else
  exit 1
fi
