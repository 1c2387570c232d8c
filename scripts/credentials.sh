# Sourced: exports ISC_USER and ISC_PASSWORD from the server package's password file
# unless they are already set. The password never lands in a file of ours.
if [ -z "${ISC_PASSWORD:-}" ]; then
  _pwfile=/etc/firebird/3.0/SYSDBA.password
  if [ -r "$_pwfile" ]; then
    # shellcheck disable=SC1090
    . "$_pwfile"
  elif command -v sudo >/dev/null; then
    eval "$(sudo cat "$_pwfile" | grep -E '^ISC_(USER|PASSWORD)=')"
  fi
  export ISC_USER=${ISC_USER:-SYSDBA} ISC_PASSWORD
fi
export ISC_USER=${ISC_USER:-SYSDBA}
