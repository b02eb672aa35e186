@ECHO OFF
REM WENDLE.BAT - runs the Wendle door for one caller; a sample.
REM The BBS's door menu runs it with the node number:  WENDLE.BAT 1
REM after writing that node's DOOR.SYS, DOOR32.SYS or DORINFO1.DEF.
REM Each node then has a setup file of its own, NODE1.CFG, NODE2.CFG ...,
REM made with WENDSET, that names its door information file. Without a
REM node number WENDLE.CFG is used.
C:
CD \DOORS\WENDLE
IF "%1"=="" GOTO SINGLE
WENDLE.EXE NODE%1.CFG
GOTO DONE
:SINGLE
WENDLE.EXE WENDLE.CFG
:DONE
CD \
