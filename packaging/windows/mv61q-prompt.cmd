@echo off
rem The Start menu's command prompt of mv61q: a console in the user's folder with mv61q-cli on its PATH.
set "PATH=%~dp0;%PATH%"
cd /d "%USERPROFILE%"
echo mv61q-cli (%~dp0)
echo   mv61q-cli --help      every command
echo   mv61q-cli ports       the serial ports (COMn)
cmd /k
