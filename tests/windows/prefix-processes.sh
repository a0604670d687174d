#!/bin/sh
# Lists the processes of a Wine prefix, one a line: the process id and its
# name. They are the processes whose environment names the prefix
# (WINEPREFIX=PREFIX, as wine-env.sh gives every Wine command of the tests):
# the prefix's server, its services and the programs started in it.
#   prefix-processes.sh PREFIX
# A process that ends while it is looked at is left out.
grep -Flzx "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null | while read -r environ; do
  dir=${environ%/environ}
  name=$(cat "$dir/comm" 2>/dev/null) && echo "${dir#/proc/} $name"
done
exit 0
