# Sourced: exports ISC_USER and ISC_PASSWORD for the Firebird 4 server of scripts/fbserver.sh,
# read from the password file its package wrote inside the tree (replacing any set before:
# the two servers have different passwords). The password never lands in a file of ours.
_pwfile=${OPS_FB4_HOME:-${OPS_DATA_DIR:-/var/lib/ops7310}-fb4}/root/etc/firebird/4.0/SYSDBA.password
unset ISC_USER ISC_PASSWORD
if [ -r "$_pwfile" ]; then
  # shellcheck disable=SC1090
  . "$_pwfile"
elif command -v sudo >/dev/null; then
  eval "$(sudo cat "$_pwfile" | grep -E '^ISC_(USER|PASSWORD)=')"
fi
export ISC_USER=${ISC_USER:-SYSDBA} ISC_PASSWORD
unset _pwfile
