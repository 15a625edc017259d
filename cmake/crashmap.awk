# Turns "nm -nC" output into the map layout of the crash report:
#   <segment>:<offset> <name> <address> <flags> <object>
# Segment 1 holds code (nm types T, t, W, w), segment 2 everything else. A
# qualified name "A::B::f(args) const" becomes the decorated form "?f@A::B@@",
# which the reader shows as "A::B::f"; blanks are dropped so that a name is one
# token. Symbols without an address are left out.

function strip_args(s,    i, n, c, depth, out, rest) {
  n = length(s); depth = 0; out = ""
  for (i = 1; i <= n; i++) {
    c = substr(s, i, 1)
    if (substr(s, i, 8) == "operator") {
      rest = substr(s, i + 8)
      # The operator's own symbol is part of the name.
      if (match(rest, /^(\(\)|\[\]|<=>|<<=|>>=|->\*|<<|>>|<=|>=|->|==|!=|&&|\|\||\+\+|--|[-+*\/%^&|~!=<>,]=?)/)) {
        out = out "operator" substr(rest, 1, RLENGTH)
        i += 7 + RLENGTH
        continue
      }
    }
    if (c == "<") depth++
    else if (c == ">" && depth > 0) depth--
    else if (c == "(" && depth == 0) return out
    out = out c
  }
  return out
}

# The position of the last "::" outside angle brackets, 0 when none.
function last_scope(s,    i, n, c, depth, at) {
  n = length(s); depth = 0; at = 0
  for (i = 1; i < n; i++) {
    c = substr(s, i, 1)
    if (c == "<") depth++
    else if (c == ">" && depth > 0) depth--
    else if (c == ":" && substr(s, i + 1, 1) == ":" && depth == 0) { at = i; i++ }
  }
  return at
}

BEGIN {
  print "  Address         Publics by Value              Rva+Base               Lib:Object"
  print ""
}

NF >= 3 && $1 ~ /^[0-9a-fA-F]+$/ {
  address = $1; type = $2
  name = $0
  sub(/^[ \t]*[0-9a-fA-F]+[ \t]+[^ \t]+[ \t]+/, "", name)
  segment = (type ~ /^[TtWw]$/) ? 1 : 2
  prefix = ""
  if (match(name, /^(non-virtual thunk to |virtual thunk to |covariant return thunk to |vtable for |typeinfo for |typeinfo name for |VTT for |guard variable for |construction vtable for |transaction clone for )/)) {
    prefix = substr(name, 1, RLENGTH); name = substr(name, RLENGTH + 1)
    gsub(/ /, "_", prefix)
  }
  gsub(/\(anonymous namespace\)/, "anonymous_namespace", name)
  name = strip_args(name)
  gsub(/[ \t]/, "", name)
  gsub(/@/, "_", name)
  at = last_scope(name)
  if (at > 0) {
    decorated = "?" prefix substr(name, at + 2) "@" substr(name, 1, at - 1) "@@"
  } else {
    decorated = prefix name
  }
  if (decorated == "" || decorated == "?@@") next
  offset = substr(address, length(address) - 7)
  printf " %04x:%s       %s %s f   %s\n", segment, offset, decorated, address, object
}

END { print "" }
