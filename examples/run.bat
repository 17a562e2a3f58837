@echo off
rem Runs flipstd and cellseries on the example data beside this file in a new
rem scratch folder under %TEMP%: flipstd advances the breaking formula of a
rem copy of std.dat, cellseries copies cell 2 2 of selhts.out into a new
rem oneline.dat with the answers in cellseries.answers. No other file is
rem touched. The tools are taken from the folder above this one (the zip's
rem or the installer's folder), or else from PATH.
setlocal
set "examples=%~dp0"
set "flipstd=%~dp0..\flipstd.exe"
set "cellseries=%~dp0..\cellseries.exe"
if not exist "%flipstd%" set "flipstd=flipstd.exe"
if not exist "%cellseries%" set "cellseries=cellseries.exe"

:name
set "scratch=%TEMP%\vorlund-example-%RANDOM%%RANDOM%"
if exist "%scratch%" goto name
mkdir "%scratch%"
if %errorlevel% neq 0 exit /b 1
copy "%examples%std.dat" "%scratch%" >nul
if %errorlevel% neq 0 exit /b 1
copy "%examples%selhts.out" "%scratch%" >nul
if %errorlevel% neq 0 exit /b 1
pushd "%scratch%"

echo == std.dat before
type std.dat
echo == flipstd
"%flipstd%"
if %errorlevel% neq 0 goto failed
echo == std.dat after
type std.dat

echo == cellseries (answers from examples\cellseries.answers)
"%cellseries%" < "%examples%cellseries.answers"
if %errorlevel% neq 0 goto failed
echo == oneline.dat
type oneline.dat
popd
echo == scratch folder: %scratch%
exit /b 0

:failed
set status=%errorlevel%
popd
echo == the run failed with status %status%; scratch folder: %scratch%
exit /b 1
