#!/usr/bin/env bash
# The SQLite extension through sqlite3's shell, a real client: loaded by its
# file name alone, a table declared, a join of two sample tables, a search
# through a secondary index, the check of a damaged copy.
#   sql_shell_test.sh SQLITE3 EXTENSION SAMPLES
set -euo pipefail
sqlite3=$1 extension=$2 samples=$3/radstudio-10.4-dbdemos
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect NAME PATTERN OUTPUT
  if ! grep -qE -- "$2" <<<"$3"; then
    echo "FAIL $1: no match for /$2/ in:"; echo "$3"; failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

# A sanitized build names the run times the shell must load first.
shell() { LD_PRELOAD=${DIDURIZA_CLIENT_PRELOAD:-} "$sqlite3" -batch -bail "$@" 2>&1 || true; }

# The file name without ".so": the shell adds it, and derives the entry point.
declare_tables=(".load ${extension%.so}"
  "CREATE VIRTUAL TABLE customers USING paradox('$samples/customer.db');
   CREATE VIRTUAL TABLE orders USING paradox('$samples/orders.db');")

out=$(shell :memory: "${declare_tables[@]}" "SELECT count(*) FROM customers;" "SELECT count(*) FROM orders;")
expect "tables declared and counted" $'^55\n205$' "$out"

out=$(shell :memory: "${declare_tables[@]}" ".mode list" \
  "SELECT c.Company, count(*), sum(o.ItemsTotal) FROM orders o JOIN customers c ON c.CustNo = o.CustNo
   GROUP BY c.CustNo ORDER BY count(*) DESC, c.Company LIMIT 1;")
expect "join of customers and their orders" '^[^|]+\|[0-9]+\|[0-9.]+$' "$out"

out=$(shell :memory: "${declare_tables[@]}" "EXPLAIN QUERY PLAN SELECT OrderNo FROM orders WHERE CustNo = 1221;")
expect "the plan names the secondary index" 'VIRTUAL TABLE INDEX [0-9]+:index CustNo \(CustNo=\?\)' "$out"
out=$(shell :memory: "${declare_tables[@]}" "SELECT group_concat(OrderNo) FROM orders WHERE CustNo = 1221;")
expect "the rows found through it" '^1023.0,1076.0,1123.0,1169.0,1176.0,1269.0$' "$out"

out=$(shell :memory: "${declare_tables[@]}" "EXPLAIN QUERY PLAN SELECT * FROM customers WHERE CustNo BETWEEN 2000 AND 3000 ORDER BY CustNo;")
expect "a key range in key order, no sort" 'primary key \(CustNo>\? AND CustNo<\?\) ordered' "$out"
if grep -q "TEMP B-TREE" <<<"$out"; then echo "FAIL: sorted again"; failures=$((failures + 1)); fi

cp "$samples"/customer.* "$work"/
printf '!' | dd of="$work/customer.db" bs=1 seek=7 conv=notrunc status=none
out=$(shell :memory: ".load $extension" "CREATE VIRTUAL TABLE c USING paradox('$work/customer.db');")
expect "a damaged table is refused with the engine's message" 'corrupt|Corrupt' "$out"
out=$(shell :memory: ".load $extension" "SELECT count(*) > 0, min(code) FROM paradox_check('$work/customer.db');")
expect "the check lists its problems" '^1\|0x2' "$out"
out=$(shell :memory: ".load $extension" "SELECT name, state FROM paradox_tables('$work');")
expect "the folder's listing calls it damaged" '^customer.db\|damaged$' "$out"

out=$(shell :memory: "${declare_tables[@]}" "DELETE FROM orders;")
expect "writes are refused" 'read-only' "$out"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
