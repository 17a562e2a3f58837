@echo off
rem Runs flipstd, cellseries and waveplot on the example data beside this
rem file in a new scratch folder under %TEMP%: flipstd advances the breaking
rem formula of a copy of std.dat, cellseries copies cell 2 2 of selhts.out
rem into a new oneline.dat with the answers in cellseries.answers, and
rem waveplot draws it as oneline.dat.svg. No other file is touched. The tools are taken from the folder above this one (the zip's
rem or the installer's folder), or else from PATH.
setlocal
set "examples=%~dp0"
set "flipstd=%~dp0..\flipstd.exe"
set "cellseries=%~dp0..\cellseries.exe"
set "waveplot=%~dp0..\waveplot.exe"
if not exist "%flipstd%" set "flipstd=flipstd.exe"
if not exist "%cellseries%" set "cellseries=cellseries.exe"
if not exist "%waveplot%" set "waveplot=waveplot.exe"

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
echo == waveplot oneline.dat
"%waveplot%" oneline.dat
if %errorlevel% neq 0 goto failed
echo oneline.dat.svg is the picture: open it in a web browser
popd
echo == scratch folder: %scratch%
exit /b 0

:failed
set status=%errorlevel%
popd
echo == the run failed with status %status%; scratch folder: %scratch%
exit /b 1
