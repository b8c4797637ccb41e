# The one format of every benchmark's results, sourced by the scripts in bench/.
# Each figure is one row: what is measured, eqplayer's figure, the peer measured
# in the same run and its figure, the ratio of the two, the goal and whether it
# is met ("-" where there is none). A script prints its own rows with
# table_print; when TABLE_ROWS names a file (scripts/run-benchmarks.sh sets it),
# every row is added there too, for the summary of a whole run.
#
#   table_section "title"                         rows after this belong to it
#   table_row MEASURE EQPLAYER PEER PEER_FIGURE RATIO GOAL MET
#   table_met "47.2 <= 60"                        yes, no, or - (a figure missing)
#   table_print [ROWS_FILE]                       aligned plain text (this script's rows,
#                                                 or those of a file)
#
# Rows are tab-separated lines: section, then the seven columns.

TABLE_OWN_ROWS=()
TABLE_SECTION=${TABLE_SECTION:-results}

table_section() { TABLE_SECTION=$1; }

table_row() {
  local fields=("$TABLE_SECTION") f
  for f in "${1:-}" "${2:-}" "${3:-}" "${4:-}" "${5:-}" "${6:-}" "${7:-}"; do
    f=${f//$'\t'/ }
    fields+=("${f:--}")
  done
  local line
  line=$(IFS=$'\t'; echo "${fields[*]}")
  TABLE_OWN_ROWS+=("$line")
  if [ -n "${TABLE_ROWS:-}" ]; then echo "$line" >>"$TABLE_ROWS"; fi
}

# yes when the awk condition holds, no when it does not, - when a figure in it
# is missing or not a number ("-", "", "nan", "-inf").
table_met() {
  case " $1 " in
    *" - "* | *"  "* | *[a-zA-Z]*) echo - ; return ;;
  esac
  if awk "BEGIN { exit !($1) }" 2>/dev/null; then echo yes; else echo no; fi
}

# "a / b" with DECIMALS (default 2), or - when either is missing or b is 0.
table_ratio() {
  awk -v a="${1:--}" -v b="${2:--}" -v d="${3:-2}" 'BEGIN {
    if (a == "-" || b == "-" || a == "" || b == "" || b + 0 == 0) { print "-"; exit }
    printf "%.*f\n", d, a / b }'
}

table_print() {
  if [ $# -eq 0 ]; then
    [ ${#TABLE_OWN_ROWS[@]} -gt 0 ] || return 0
    printf '%s\n' "${TABLE_OWN_ROWS[@]}" | table_print /dev/stdin
    return
  fi
  awk -F'\t' '
    function pad(s, w, right) { return right ? sprintf("%*s", w, s) : sprintf("%-*s", w, s) }
    function line(c1, c2, c3, c4, c5, c6, c7) {
      return pad(c1, w[1], 0) " | " pad(c2, w[2], 1) " | " pad(c3, w[3], 0) " | " pad(c4, w[4], 1) " | " \
             pad(c5, w[5], 1) " | " pad(c6, w[6], 0) " | " c7
    }
    BEGIN { split("measure|eqplayer|peer|peer'"'"'s|ratio|goal|met?", head, "|")
            for (i = 1; i <= 7; i++) w[i] = length(head[i]) }
    { n++; for (i = 1; i <= NF; i++) cell[n, i] = $i
      for (i = 2; i <= 8; i++) if (length($i) > w[i - 1]) w[i - 1] = length($i) }
    END {
      print line(head[1], head[2], head[3], head[4], head[5], head[6], head[7])
      rule = ""; for (i = 1; i <= 7; i++) { s = sprintf("%*s", w[i] + (i > 1) + (i < 7), ""); gsub(/ /, "-", s); rule = rule (i > 1 ? "+" : "") s }
      print rule
      for (r = 1; r <= n; r++) {
        if (cell[r, 1] != section) { section = cell[r, 1]; print "== " section }
        print line(cell[r, 2], cell[r, 3], cell[r, 4], cell[r, 5], cell[r, 6], cell[r, 7], cell[r, 8])
      }
      print "(ratio: eqplayer'"'"'s figure / the peer'"'"'s, unless the section says otherwise; - : none)"
    }' "$1"
}
