REM Month end of the demo application
ECHO The month end has nothing to do yet.
