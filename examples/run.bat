@echo off
rem Runs flipstd, cellseries, waveplot and cellsplit on the example data
rem beside this file in a new scratch folder under %TEMP%: flipstd advances
rem the breaking formula of a copy of std.dat, cellseries copies cell 2 2 of
rem selhts.out into a new oneline.dat with the answers in cellseries.answers,
rem waveplot draws it as oneline.dat.svg, and cellsplit lists the cells of
rem selhts.out and writes every one of them to its own oneline_I_J.dat in
rem one pass. No other file is touched. The tools are taken from the folder
rem above this one (the zip's or the installer's folder), or else from PATH.
setlocal
set "examples=%~dp0"
set "flipstd=%~dp0..\flipstd.exe"
set "cellseries=%~dp0..\cellseries.exe"
set "waveplot=%~dp0..\waveplot.exe"
set "cellsplit=%~dp0..\cellsplit.exe"
if not exist "%flipstd%" set "flipstd=flipstd.exe"
if not exist "%cellseries%" set "cellseries=cellseries.exe"
if not exist "%waveplot%" set "waveplot=waveplot.exe"
if not exist "%cellsplit%" set "cellsplit=cellsplit.exe"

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

echo == cellsplit --list selhts.out
"%cellsplit%" --list --quiet selhts.out
if %errorlevel% neq 0 goto failed
echo == cellsplit --year 10 --orientation 248 selhts.out (every cell, each to its own file)
"%cellsplit%" --quiet --year 10 --orientation 248 selhts.out
if %errorlevel% neq 0 goto failed
echo == oneline_1_1.dat
type oneline_1_1.dat
popd
echo == scratch folder: %scratch%
exit /b 0

:failed
set status=%errorlevel%
popd
echo == the run failed with status %status%; scratch folder: %scratch%
exit /b 1
