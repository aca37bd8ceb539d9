@echo off
rem The Start menu's command prompt of mv61q: a console with mv61q-cli on its PATH.
set "PATH=%~dp0;%PATH%"
echo mv61q-cli %~dp0
echo   mv61q-cli --help      every command
echo   mv61q-cli ports       the serial ports (COMn)
