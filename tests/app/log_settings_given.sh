# Sourced by the window tests that start past the first start: the machine
# hive already holds the log settings, so no "Log Setup" asks for them.
# Needs XDG_CONFIG_HOME and XDG_STATE_HOME.
mkdir -p "$XDG_CONFIG_HOME/fotoferry"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tallmark\\Fotoferry]\r\n"LogPath"="%s/fotoferry/Log"\r\n' \
  "$XDG_STATE_HOME" >"$XDG_CONFIG_HOME/fotoferry/HKEY_LOCAL_MACHINE.reg"
