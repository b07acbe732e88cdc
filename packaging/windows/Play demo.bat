@echo off
rem Plays the demo recording shipped beside the program: no server or
rem account needed. "start" lets this window close while the game runs.
start "" "%~dp0tavu_client.exe" --replay "%~dp0demo\manifest.json"
