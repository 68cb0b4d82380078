-- The recorder's database "ekvane".

CREATE TABLE camera (
    id serial PRIMARY KEY,
    enabled boolean,
    name text,
    type integer,
    vendor text,
    model text,
    hostname text,
    port integer,
    stmout_port integer,
    media_port integer,
    path text,
    live_media_port integer,
    live_path text,
    rec_time integer,
    username text,
    password text,
    fps_2 integer,
    image_width integer,
    image_height integer,
    enable_audio boolean,
    recording_path text,
    recording_prefix text,
    recording_capacity integer,
    recording_days integer,
    enable_capacity boolean,
    enable_days boolean,
    motion_sensitivity integer,
    motion_threshold integer,
    enable_motionlog boolean,
    schedule text,
    resolution text,
    quality text,
    video_type integer,
    audio_format integer,
    streaming_type integer,
    enable_camera_motion boolean,
    enable_io_log boolean,
    liveview_all boolean,
    live_quality text,
    live_resolution text,
    live_fps integer,
    channel text,
    liveview_mode integer,
    pre_rec_time integer,
    post_rec_time integer,
    exporting integer,
    enable_manual_rec boolean
);

-- id only keeps the windows of a camera in the order they were written.
CREATE TABLE motion (
    id serial PRIMARY KEY,
    camera_id integer NOT NULL,
    name text,
    top integer,
    bottom integer,
    m_left integer,
    m_right integer
);
CREATE INDEX motion_camera_id ON motion (camera_id);

CREATE TABLE camerastatus (
    cameraid integer,
    pid integer,
    status integer,
    updatetime integer
);

CREATE TABLE notificationfilter (
    addcamera integer,
    deletecamera integer,
    connectionlost integer,
    connectionresume integer,
    recordingfailed integer,
    motiondetected integer,
    alarmtriggered integer,
    motionalarmtriggered integer,
    rotationlimitreached integer
);

CREATE TABLE preset (
    id serial PRIMARY KEY,
    camid integer,
    position integer,
    name text
);

CREATE TABLE patrol (
    id serial PRIMARY KEY,
    camId integer,
    name text,
    stayTime integer
);

CREATE TABLE patrolPresetData (
    id serial PRIMARY KEY,
    camId integer,
    patrolId integer,
    position integer,
    name text,
    sequence integer
);

CREATE TABLE guard (
    camid integer,
    cycle integer,
    interval integer
);

CREATE TABLE guardSchedule (
    id serial PRIMARY KEY,
    camid integer,
    day integer,
    halfHour integer,
    type integer,
    patrolId integer
);

CREATE TABLE privilege (
    id serial PRIMARY KEY,
    nqid integer,
    uid integer,
    inacamids text
);

CREATE TABLE eventmount (
    id serial PRIMARY KEY,
    name text,
    expid text,
    camlist text,
    srcdir text,
    start_time integer,
    stop_time integer,
    enable boolean,
    version integer
);
