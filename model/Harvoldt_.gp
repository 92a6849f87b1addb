# integer parameters
# real parameters
tfeed Feed_tank_temperature 40 -20 150 40 degC
# text parameters
